// Entry names as paths below an extraction folder: which are refused, how the rest split, and
// how any name is shown in a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/entry_path.h"

namespace kob {
namespace {

struct PathCase {
    std::string name;
    std::vector<std::string> components;
    std::string problem;
};

TEST(ReaderEntryPath, SplitsSafeNamesAndRefusesTheRest) {
    const PathCase cases[] = {
        {"DATA/a.txt", {"DATA", "a.txt"}, ""},
        {"DATA//twice/./a", {"DATA", "twice", "a"}, ""},
        {"./a", {"a"}, ""},
        {"..a/b../...", {"..a", "b..", "..."}, ""},  // dots inside names are no parent step
        {"1:x/a:b", {"1:x", "a:b"}, ""},
        {"", {}, "has an empty name"},
        {"/etc/passwd", {}, "is an absolute path"},
        {"C:x", {}, "starts with a drive letter"},
        {"z:/x", {}, "starts with a drive letter"},
        {"DATA\\..\\x", {}, "holds a backslash"},
        {"..", {}, "holds a '..' component"},
        {"a/../b", {}, "holds a '..' component"},
        {"a/..", {}, "holds a '..' component"},
        {std::string("a\0/b", 4), {}, "holds a zero byte"},
        {"DATA/", {}, "names a folder, not a file"},
        {"DATA/.", {}, "names a folder, not a file"},
        {"//", {}, "is an absolute path"},
    };
    for (const PathCase& c : cases) {
        const EntryPath path = splitEntryPath(c.name);
        EXPECT_EQ(path.components, c.components) << c.name;
        EXPECT_EQ(path.problem, c.problem) << c.name;
    }
}

TEST(ReaderEntryPath, QuotedNamesCannotDriveATerminal) {
    EXPECT_EQ(quoteName("DATA/a b.txt"), "'DATA/a b.txt'");
    EXPECT_EQ(quoteName("a\x1b[2J\r\x7f\\b"), "'a\\x1B[2J\\x0D\\x7F\\\\b'");
    EXPECT_EQ(quoteName("caf\xC3\xA9"), "'caf\xC3\xA9'");
    // C1 controls written in UTF-8: U+009B is a CSI wherever a terminal takes C1 controls.
    EXPECT_EQ(quoteName("a\xC2\x9B"
                        "2J\xC2\x85\xC2\xA0"),
              "'a\\xC2\\x9B2J\\xC2\\x85\xC2\xA0'");
}

TEST(ReaderEntryPath, QuotedPathsShowTheSystemsSeparatorAsTyped) {
    // Control bytes are escaped as in a name; a '\' is shown as it is only where it
    // separates names. An entry name keeps its '\' escaped everywhere.
#ifdef _WIN32
    EXPECT_EQ(quotePath("C:\\games\\data/a\x1b.kob"), "'C:\\games\\data/a\\x1B.kob'");
    EXPECT_EQ(escapePath("out\\DATA"), "out\\DATA");
#else
    EXPECT_EQ(quotePath("odd\\name/a\x1b.kob"), "'odd\\\\name/a\\x1B.kob'");
    EXPECT_EQ(escapePath("out\\DATA"), "out\\\\DATA");
#endif
    EXPECT_EQ(quoteName("DATA\\win.txt"), "'DATA\\\\win.txt'");
    EXPECT_EQ(quotePath("a\xC2\x9B\x7F"), "'a\\xC2\\x9B\\x7F'");
}

}  // namespace
}  // namespace kob
