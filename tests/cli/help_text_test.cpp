// Help fits the terminal: text is refilled between words, never through one, and `kob --help`
// follows the width it is given.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/wrap_text.h"
#include "support/run_command.h"

namespace kob::cli {
namespace {

TEST(WrapText, RefillsParagraphsBetweenWords) {
    struct Case {
        std::string text;
        std::size_t width;
        std::string wrapped;
    };
    const Case cases[] = {
        {"one two three", 80, "one two three"},
        {"one two three", 7, "one two\nthree"},
        {"one\ntwo   three", 13, "one two three"},  // old breaks and runs of spaces go
        {"a b\n\nc d", 80, "a b\n\nc d"},           // paragraphs stay
        {"short unbreakable-word-longer-than-the-line x", 10,
         "short\nunbreakable-word-longer-than-the-line\nx"},
        {"caf\xC3\xA9 caf\xC3\xA9", 9, "caf\xC3\xA9 caf\xC3\xA9"},  // columns, not bytes
        {"", 10, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrapText(c.text, c.width), c.wrapped) << c.text << " at " << c.width;
    }
}

#ifndef _WIN32
std::vector<std::string> wordsOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// (The width comes from $COLUMNS off a terminal; setting it for one command is the POSIX shell's.)
TEST(HelpCli, WrapsAtTheWidthGivenWithoutBreakingWords) {
    for (const char* command : {"pack", "list", "extract", "verify", "diff", "update"}) {
        const auto narrow =
            test::runCommand(std::string("COLUMNS=50 \"$KOB\" ") + command + " --help");
        const auto wide =
            test::runCommand(std::string("COLUMNS=400 \"$KOB\" ") + command + " --help");
        ASSERT_EQ(narrow.status, 0) << command;
        EXPECT_EQ(wordsOf(narrow.out), wordsOf(wide.out)) << command;
        std::istringstream lines(narrow.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Usage:", 0) == 0) continue;  // holds the program's own path
            EXPECT_LE(line.size(), 50u) << command << ": " << line;
        }
    }
}

TEST(HelpCli, EachCommandIsSetUpWhenNamedAndAllForTheOverview) {
    // A command line that names a command sets up that command alone: its help must be its
    // own, and the overview, which names none, must still list them all.
    const char* const commands[] = {"pack", "list", "extract", "verify", "diff", "update"};
    const auto overview = test::runCommand("\"$KOB\" --help");
    ASSERT_EQ(overview.status, 0);
    const std::string listed = overview.out.substr(overview.out.find("Subcommands:"));
    for (const char* command : commands) {
        EXPECT_NE(listed.find(std::string("\n  ") + command + " "), std::string::npos) << command;
        const auto help = test::runCommand(std::string("\"$KOB\" ") + command + " --help");
        ASSERT_EQ(help.status, 0) << command;
        const std::string usage = help.out.substr(0, help.out.find('\n', help.out.find("Usage:")));
        EXPECT_NE(usage.find(std::string(" ") + command + " [OPTIONS]"), std::string::npos)
            << command << ": " << usage;
    }
}
#endif

}  // namespace
}  // namespace kob::cli
