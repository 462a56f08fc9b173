// The table-wide extraction rule: which entries a table's earlier entries leave no room for.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/refused_entries.h"

namespace kob {
namespace {

// The POSIX rules, on every host: the Windows rules have tables of their own below.
std::vector<RefusedEntry> judge(const std::vector<std::string>& names) {
    // refusedEntries takes a count and a function from position to name, not a container. The
    // views point into `names`, which outlives the call.
    return refusedEntries(
        names.size(), [&](std::size_t i) -> std::string_view { return names[i]; },
        RefusalRules::posix);
}

// A table and what must be refused in it. Positions count from 0, and an empty `refused` means
// that the whole table is extracted.
struct TableCase {
    std::vector<std::string> names;
    // Refused positions and their problems, in table order.
    std::vector<std::pair<std::size_t, std::string>> refused;
};

TEST(RefusedEntries, EarlierEntriesKeepTheirPaths) {
    const std::string dup = "has the same path as an earlier entry, ";
    const std::string folderOf = "is a folder of an earlier entry, ";
    // Empty and "." components drop out before paths are compared, so "DATA//./a" is "DATA/a"
    // again, while a trailing slash makes a name a folder. A folder clash names the first entry
    // inside it: "A" after "A/x", "A/y" and "A/z" is reported against "A/x". A refused entry
    // claims nothing, so in "A/b", "A", "A" the third is still a folder of "A/b" and not a repeat
    // of the second.
    const TableCase cases[] = {
        {{"DATA/a", "DATA/b", "DATA/c/d"}, {}},
        {{"DATA/a", "DATA//./a", "./DATA/a/"},
         {{1, dup + "'DATA/a'"}, {2, "names a folder, not a file"}}},
        {{"A/b", "B/c", "A"}, {{2, folderOf + "'A/b'"}}},
        {{"A/x", "A/y", "A/z", "A"}, {{3, folderOf + "'A/x'"}}},
        {{"A/b/c", "A/b"}, {{1, folderOf + "'A/b/c'"}}},
        {{"A", "A/b/c", "A/b/c"},
         {{1, "its folder 'A' is the file of an earlier entry, 'A'"},
          {2, "its folder 'A' is the file of an earlier entry, 'A'"}}},
        {{"A/b", "A", "A"}, {{1, folderOf + "'A/b'"}, {2, folderOf + "'A/b'"}}},
        // A name refused for itself claims no path.
        {{"../x", "x", "x"}, {{0, "holds a '..' component"}, {2, dup + "'x'"}}},
        {{"/A", "A/b"}, {{0, "is an absolute path"}}},
        // Case and byte values count: these are different paths.
        {{"a", "A", "a\xC3\xA9", "a\xC3\xA9/x"},
         {{3, "its folder 'a\xC3\xA9' is the file of an earlier entry, 'a\xC3\xA9'"}}},
    };
    for (const TableCase& c : cases) {
        std::vector<std::pair<std::size_t, std::string>> got;
        // The whole list is compared, so an extra refusal or a different order fails just as a
        // missing one does.
        for (const RefusedEntry& r : judge(c.names)) got.emplace_back(r.index, r.problem);
        EXPECT_EQ(got, c.refused) << c.names.front() << " ... " << c.names.back();
    }
}

TEST(RefusedEntries, ALargeTableFindsItsFewClashes) {
    std::vector<std::string> names;
    // i % 7 spreads the files over the folders DATA/0 to DATA/6, and the running number keeps each
    // path distinct, so only the three names added below can clash.
    for (int i = 0; i < 20000; ++i)
        names.push_back("DATA/" + std::to_string(i % 7) + "/f" + std::to_string(i));
    // 10 % 7 is 3, so the loop made this path at position 10.
    names.push_back("DATA/3/f10");   // a path already taken
    // Files 5, 12, 19 and so on lie in this folder; the message must name the earliest, DATA/5/f5.
    names.push_back("DATA/5");       // a folder of many
    names.push_back("DATA/5/f5/x");  // through a file
    const std::vector<RefusedEntry> refused = judge(names);
    // Stops the test on another count, because the checks below index three elements.
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0].index, 20000u);
    EXPECT_EQ(refused[0].problem, "has the same path as an earlier entry, 'DATA/3/f10'");
    EXPECT_EQ(refused[1].problem, "is a folder of an earlier entry, 'DATA/5/f5'");
    EXPECT_EQ(refused[2].problem,
              "its folder 'DATA/5/f5' is the file of an earlier entry, 'DATA/5/f5'");
}

// The hashed judgement and the one keyed by paths agree on tables full of near-misses: the
// same path spelt with "." and empty components, folders and files of one name, bad names.
TEST(RefusedEntries, WindowsRulesRefuseWhatWindowsWouldMisread) {
    struct Case {
        std::string name;
        std::string problem;  // empty: extracted
    };
    // By these cases a device is recognised in any component and in any letter case, from the part
    // before the first dot with trailing spaces removed: "Com1.tar.gz" is Com1 and "lpt9 .bin" is
    // lpt9. The bytes C2 B9, C2 B2 and C2 B3 are the superscripts one, two and three in UTF-8 and
    // count as port digits. COM0, LPT10, CONSOLE and xcon are near-misses that must pass, and a
    // "." component is not taken for a name ending in a dot.
    const Case cases[] = {
        {"DATA/a.txt", ""},
        {"DATA/file:stream", "holds a ':', which Windows reads as a data stream of a file"},
        {"DATA/CON", "its component 'CON' names a device on Windows"},
        {"nul.txt", "its component 'nul.txt' names a device on Windows"},
        {"DATA/Com1.tar.gz/x", "its component 'Com1.tar.gz' names a device on Windows"},
        {"lpt9 .bin", "its component 'lpt9 .bin' names a device on Windows"},
        {"AUX/a.txt", "its component 'AUX' names a device on Windows"},
        {"DATA/prn", "its component 'prn' names a device on Windows"},
        {"DATA/COM\xC2\xB9", "its component 'COM\xC2\xB9' names a device on Windows"},
        {"lpt\xC2\xB2.txt", "its component 'lpt\xC2\xB2.txt' names a device on Windows"},
        {"COM\xC2\xB3 .log/x", "its component 'COM\xC2\xB3 .log' names a device on Windows"},
        {"COM\xC2\xB9\xC2\xB9", ""},
        {"COM\xC2\xB4", ""},      // no superscript four: U+00B4 is an acute accent
        {"LPT\xE2\x81\xB4", ""},  // U+2074, the superscript four, is no device
        {"COM0", ""},
        {"LPT10", ""},
        {"CONSOLE.txt", ""},
        {"xcon", ""},
        {"DATA/a.", "its component 'a.' ends in a dot, which Windows drops"},
        {"DATA /a", "its component 'DATA ' ends in a space, which Windows drops"},
        {"DATA/./a", ""},
        {".hidden", ""},
        {"a<b", "holds a '<', which Windows does not allow"},
        {"a>b", "holds a '>', which Windows does not allow"},
        {"say\"hi\"", "holds a '\"', which Windows does not allow"},
        {"a|b", "holds a '|', which Windows does not allow"},
        {"why?", "holds a '?', which Windows does not allow"},
        {"DATA/*.txt", "holds a '*', which Windows does not allow"},
        {"tab\there", "holds a control character, which Windows does not allow"},
        {"x/\x1b[2J", "holds a control character, which Windows does not allow"},
        // What both systems refuse keeps its own cause.
        {"C:/x", "starts with a drive letter"},
        {"../x", "holds a '..' component"},
    };
    for (const Case& c : cases) {
        // Each name is a table of its own, so no earlier entry can be the cause of a refusal.
        const std::vector<RefusedEntry> refused = refusedEntries(
            1, [&](std::size_t) -> std::string_view { return c.name; }, RefusalRules::windows);
        if (c.problem.empty()) {
            // The streamed text is evaluated only when the check fails, and then `refused` has an
            // element, so front() is not called on an empty vector.
            EXPECT_TRUE(refused.empty()) << c.name << ": " << refused.front().problem;
        } else {
            ASSERT_EQ(refused.size(), 1u) << c.name;
            EXPECT_EQ(refused[0].problem, c.problem) << c.name;
        }
    }
    // On POSIX these are ordinary names, as they always were.
    for (const Case& c : cases) {
        // These two are refused under both sets of rules, so they are left out here.
        if (c.name == "C:/x" || c.name == "../x") continue;
        EXPECT_TRUE(
            refusedEntries(
                1, [&](std::size_t) -> std::string_view { return c.name; }, RefusalRules::posix)
                .empty())
            << c.name;
    }
}

TEST(RefusedEntries, WindowsRulesComparePathsWithLetterCaseFolded) {
    const std::string caseNote = ", letter case aside (Windows opens both as one file)";
    // The last table guards against folding by flipping one bit: A9 and 89, and likewise "_" (5F)
    // and 7F, differ by 0x20 just as "a" and "A" do, yet they must stay different paths.
    const TableCase cases[] = {
        {{"DATA/a.txt", "data/A.TXT"},
         {{1, "has the same path as an earlier entry, 'DATA/a.txt'" + caseNote}}},
        {{"DATA/Sub/x", "data/sub"},
         {{1, "is a folder of an earlier entry, 'DATA/Sub/x'" + caseNote}}},
        {{"DATA/f", "data/F/x"},
         {{1, "its folder 'data/F' is the file of an earlier entry, 'DATA/f'" + caseNote}}},
        // An exact repeat says nothing of case; other bytes than A-Z and a-z are not folded.
        {{"a", "a"}, {{1, "has the same path as an earlier entry, 'a'"}}},
        {{"\xC3\xA9", "\xC3\x89", "_", "\x7F"}, {}},
    };
    for (const TableCase& c : cases) {
        const auto nameAt = [&](std::size_t i) -> std::string_view { return c.names[i]; };
        // Both implementations must give the same expected list, message text included.
        for (const bool byPath : {false, true}) {
            const std::vector<RefusedEntry> refused =
                byPath ? refusedEntriesByPath(c.names.size(), nameAt, RefusalRules::windows)
                       : refusedEntries(c.names.size(), nameAt, RefusalRules::windows);
            std::vector<std::pair<std::size_t, std::string>> got;
            for (const RefusedEntry& r : refused) got.emplace_back(r.index, r.problem);
            EXPECT_EQ(got, c.refused) << c.names[0] << (byPath ? " by path" : "");
        }
        // With letter case counting, the names in these tables are different paths, except for "a"
        // and "a", the one table that starts with "a"; its repeat is refused under either set of
        // rules.
        EXPECT_EQ(refusedEntries(c.names.size(), nameAt, RefusalRules::posix).size(),
                  c.names[0] == "a" ? 1u : 0u)
            << c.names[0];
    }
}

// And a name's own problem, which those that make names ask for, is what a table of it alone
// refuses it for.
TEST(RefusedEntries, HashedAndPathKeyedJudgementsAgree) {
    // Few parts make clashes frequent. An empty part gives a doubled, leading or trailing slash,
    // and "a/b" adds two components at one pick, so the same path comes about in several ways.
    const char* const parts[] = {"a", "b", "A", ".", "", "..", "a.b", "a/b", "C:", "a\\b", "CON"};
    // A fixed seed gives the same engine output on each run, so a table number in a failure can be
    // found again with the same standard library.
    std::mt19937 random(7);
    for (int table = 0; table < 300; ++table) {
        std::vector<std::string> names(std::uniform_int_distribution<>(1, 30)(random));
        for (std::string& name : names) {
            const int depth = std::uniform_int_distribution<>(1, 4)(random);
            for (int d = 0; d < depth; ++d) {
                // The slash goes between parts only: picks of "", "a" and "" give "/a/", and a
                // single empty pick leaves the name empty.
                if (d > 0) name += '/';
                // The distribution includes both ends, hence the - 1 to stay inside the array.
                name += parts[std::uniform_int_distribution<>(
                    0, static_cast<int>(std::size(parts)) - 1)(random)];
            }
        }
        const auto nameAt = [&](std::size_t i) -> std::string_view { return names[i]; };
        for (const RefusalRules rules : {RefusalRules::posix, RefusalRules::windows}) {
            const std::vector<RefusedEntry> hashed = refusedEntries(names.size(), nameAt, rules);
            const std::vector<RefusedEntry> byPath =
                refusedEntriesByPath(names.size(), nameAt, rules);
            // Equal sizes must be certain before the loop, which uses one index for both lists.
            ASSERT_EQ(hashed.size(), byPath.size()) << "table " << table;
            for (std::size_t k = 0; k < hashed.size(); ++k) {
                EXPECT_EQ(hashed[k].index, byPath[k].index) << "table " << table;
                EXPECT_EQ(hashed[k].problem, byPath[k].problem) << "table " << table;
            }
            // Each name is also judged alone, where only its own faults can refuse it, and
            // ownNameProblem must give that same text, or an empty one when the name is accepted.
            for (const std::string& name : names) {
                const std::vector<RefusedEntry> alone = refusedEntries(
                    1, [&](std::size_t) -> std::string_view { return name; }, rules);
                EXPECT_EQ(ownNameProblem(name, rules), alone.empty() ? "" : alone[0].problem)
                    << name;
            }
        }
    }
}

}  // namespace
}  // namespace kob
