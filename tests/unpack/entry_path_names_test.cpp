// Entry names read back as paths before extraction judges them: a name the archive's encoding
// cannot read is refused with its own cause, and takes no path from a later entry.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "unpack/entry_path_names.h"

namespace kob {
namespace {

// A stand-in for a code page: 0xFF is no character in it, and 0xF6 reads as o-umlaut.
std::optional<std::string> readCodePage(std::string_view name, NameEncoding) {
    std::string path;
    for (const char c : name) {
        if (c == '\xFF') return std::nullopt;
        path += c == '\xF6' ? std::string("\xC3\xB6") : std::string(1, c);
    }
    return path;
}

TEST(EntryPathNames, NamesAreJudgedAsThePathsTheyReadAs) {
    const std::vector<std::string> names = {"D/\xFF", "D/k\xF6r", "D/k\xC3\xB6r", "D/\xFF", "D/a"};
    const EntryPathNames paths(
        names.size(), [&](std::size_t i) -> std::string_view { return names[i]; },
        NameEncoding::codePage, readCodePage);
    EXPECT_EQ(paths(0), "");
    EXPECT_EQ(paths(1), "D/k\xC3\xB6r");
    EXPECT_EQ(paths(4), "D/a");

    const std::string unreadable =
        "its name is not valid in the system's code page (was it packed with --utf8-names?)";
    std::vector<std::pair<std::size_t, std::string>> got;
    for (const RefusedEntry& r : paths.refused(RefusalRules::posix))
        got.emplace_back(r.index, r.problem);
    // Entry 2 is spelt otherwise but reads as the path of entry 1; the two unreadable ones do
    // not clash with each other.
    EXPECT_EQ(got, (std::vector<std::pair<std::size_t, std::string>>{
                       {0, unreadable},
                       {2, "has the same path as an earlier entry, 'D/k\xC3\xB6r'"},
                       {3, unreadable}}));
}

TEST(EntryPathNames, UnreadableUtf8NamesSayHowTheyMayHaveBeenPacked) {
    const std::string name = "D/\xFF";
    const EntryPathNames paths(
        1, [&](std::size_t) -> std::string_view { return name; }, NameEncoding::utf8, readCodePage);
    const std::vector<RefusedEntry> refused = paths.refused(RefusalRules::posix);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].problem,
              "its name is not valid UTF-8 (was it packed without --utf8-names?)");
}

}  // namespace
}  // namespace kob
