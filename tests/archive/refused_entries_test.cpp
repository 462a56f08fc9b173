// The table-wide extraction rule: which entries a table's earlier entries leave no room for.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/refused_entries.h"

namespace kob {
namespace {

std::vector<RefusedEntry> judge(const std::vector<std::string>& names) {
    return refusedEntries(names.size(),
                          [&](std::size_t i) -> std::string_view { return names[i]; });
}

struct TableCase {
    std::vector<std::string> names;
    // Refused positions and their problems, in table order.
    std::vector<std::pair<std::size_t, std::string>> refused;
};

TEST(RefusedEntries, EarlierEntriesKeepTheirPaths) {
    const std::string dup = "has the same path as an earlier entry, ";
    const std::string folderOf = "is a folder of an earlier entry, ";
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
        for (const RefusedEntry& r : judge(c.names)) got.emplace_back(r.index, r.problem);
        EXPECT_EQ(got, c.refused) << c.names.front() << " ... " << c.names.back();
    }
}

TEST(RefusedEntries, ALargeTableFindsItsFewClashes) {
    std::vector<std::string> names;
    for (int i = 0; i < 20000; ++i)
        names.push_back("DATA/" + std::to_string(i % 7) + "/f" + std::to_string(i));
    names.push_back("DATA/3/f10");   // a path already taken
    names.push_back("DATA/5");       // a folder of many
    names.push_back("DATA/5/f5/x");  // through a file
    const std::vector<RefusedEntry> refused = judge(names);
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0].index, 20000u);
    EXPECT_EQ(refused[0].problem, "has the same path as an earlier entry, 'DATA/3/f10'");
    EXPECT_EQ(refused[1].problem, "is a folder of an earlier entry, 'DATA/5/f5'");
    EXPECT_EQ(refused[2].problem,
              "its folder 'DATA/5/f5' is the file of an earlier entry, 'DATA/5/f5'");
}

// The hashed judgement and the one keyed by paths agree on tables full of near-misses: the
// same path spelt with "." and empty components, folders and files of one name, bad names.
TEST(RefusedEntries, HashedAndPathKeyedJudgementsAgree) {
    const char* const parts[] = {"a", "b", "A", ".", "", "..", "a.b", "a/b"};
    std::mt19937 random(7);
    for (int table = 0; table < 300; ++table) {
        std::vector<std::string> names(std::uniform_int_distribution<>(1, 30)(random));
        for (std::string& name : names) {
            const int depth = std::uniform_int_distribution<>(1, 4)(random);
            for (int d = 0; d < depth; ++d) {
                if (d > 0) name += '/';
                name += parts[std::uniform_int_distribution<>(0, 7)(random)];
            }
        }
        const auto nameAt = [&](std::size_t i) -> std::string_view { return names[i]; };
        const std::vector<RefusedEntry> hashed = refusedEntries(names.size(), nameAt);
        const std::vector<RefusedEntry> byPath = refusedEntriesByPath(names.size(), nameAt);
        ASSERT_EQ(hashed.size(), byPath.size()) << "table " << table;
        for (std::size_t k = 0; k < hashed.size(); ++k) {
            EXPECT_EQ(hashed[k].index, byPath[k].index) << "table " << table;
            EXPECT_EQ(hashed[k].problem, byPath[k].problem) << "table " << table;
        }
    }
}

}  // namespace
}  // namespace kob
