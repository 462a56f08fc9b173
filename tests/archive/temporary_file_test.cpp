// Temporary files when a run is abandoned on a signal: each one goes at once, named, unnamed or
// made in place, and none can be given its final name afterwards (abandoning is for good, so
// those checks run in a child process); and a file made in place under its final name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "archive/error.h"
#include "archive/temporary_file.h"
#include "platform/folders.h"
#include "platform/output_file_ops.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::readFile;
using test::writeFile;

std::size_t filesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A file to make in `folder`, the open `dir`, under `name`.
TemporaryFile::Target targetIn(const platform::Handle& folder, const test::TempDir& dir,
                               const std::string& name) {
    TemporaryFile::Target target;
    target.folder = folder.get();
    target.name = name;
    target.shownPath = (dir / name).string();
    return target;
}

// The checks of one abandoned output; true when all hold.
bool abandonLeavesOnlyTheOldFile(bool allowUnnamed) {
    test::TempDir dir;
    writeFile(dir / "game.kob", "old archive");
    platform::Handle folder;
    if (platform::openFolder(dir.path().string(), folder) != 0) return false;
    TemporaryFile file;
    TemporaryFile::Target target = targetIn(folder, dir, "game.kob");
    target.replacing = true;
    target.allowUnnamed = allowUnnamed;
    file.create(target);
    folder.reset();
    const std::vector<std::uint8_t> contents = bytesOf("new");
    bool ok = platform::writeAll(file.descriptor(), contents.data(), contents.size()) == 0;
    ok = ok && file.isNamed() == !allowUnnamed;
    ok = ok && filesIn(dir.path()) == (file.isNamed() ? 2u : 1u);

    const std::vector<AbandonedOutput> abandoned = abandonPendingOutputs();
    ok = ok && abandoned.size() == 1 && abandoned[0].shownPath == target.shownPath &&
         abandoned[0].replacing;
    ok = ok && filesIn(dir.path()) == 1;
    try {
        file.commit(true, false);
        ok = false;
    } catch (const Error& e) {
        ok = ok && e.code() == ErrorCode::cancelled;
    }
    return ok && filesIn(dir.path()) == 1 && readFile(dir / "game.kob") == bytesOf("old archive");
}

// A file made in place that a stop abandons goes, is told as not created, and cannot be
// committed; what takes the name afterwards is not removed in its place.
bool abandonRemovesTheFileMadeInPlace() {
    test::TempDir dir;
    platform::Handle folder;
    if (platform::openFolder(dir.path().string(), folder) != 0) return false;
    TemporaryFile file;
    TemporaryFile::Target target = targetIn(folder, dir, "a.txt");
    target.inPlace = true;
    file.create(target);
    bool ok = fs::exists(dir / "a.txt") && file.isNamed();
    const std::vector<AbandonedOutput> abandoned = abandonPendingOutputs();
    ok = ok && abandoned.size() == 1 && abandoned[0].shownPath == target.shownPath &&
         !abandoned[0].replacing;
    ok = ok && filesIn(dir.path()) == 0;
    writeFile(dir / "a.txt", "appeared");
    try {
        file.commit(false, false);
        ok = false;
    } catch (const Error& e) {
        ok = ok && e.code() == ErrorCode::cancelled;
    }
    file.discard();
    return ok && readFile(dir / "a.txt") == bytesOf("appeared");
}

TEST(TemporaryFileDeathTest, AbandonedOutputsLeaveOnlyWhatWasThere) {
#ifdef _WIN32
    // A file removed while open keeps its name until its last handle closes (the process's end,
    // after a stop), so the listing right after abandoning still shows it.
    GTEST_SKIP() << "a removed open file keeps its name until it is closed";
#endif
    for (const bool allowUnnamed : {false, true}) {
        EXPECT_EXIT(std::_Exit(abandonLeavesOnlyTheOldFile(allowUnnamed) ? 0 : 1),
                    ::testing::ExitedWithCode(0), "")
            << (allowUnnamed ? "unnamed" : "named");
    }
    EXPECT_EXIT(std::_Exit(abandonRemovesTheFileMadeInPlace() ? 0 : 1),
                ::testing::ExitedWithCode(0), "")
        << "in place";
}

// The hidden name keeps the start of a long final name, cut where a character begins: file
// systems that check UTF-8 (exFAT, vfat) refuse a name that ends inside one.
TEST(TemporaryFile, AHiddenNameCutsALongNameWhereACharacterBegins) {
    test::TempDir dir;
    platform::Handle folder;
    ASSERT_EQ(platform::openFolder(dir.path().string(), folder), 0);
    std::string name = "x";
    for (int i = 0; i < 120; ++i) name += "\xC3\xA9";  // e-acute, two bytes each
    TemporaryFile file;
    TemporaryFile::Target target = targetIn(folder, dir, name);
    target.allowUnnamed = false;
    file.create(target);
    ASSERT_EQ(filesIn(dir.path()), 1u);
    const std::u8string listed = fs::directory_iterator(dir.path())->path().filename().u8string();
    const std::string kept = "." + name.substr(0, 199) + ".";  // 200 bytes would split the 100th
    EXPECT_EQ(std::string(listed.begin(), listed.end()).substr(0, kept.size()), kept);
    file.discard();
}

// Made in place, the file has its name from the start; it is never made over anything there,
// is removed when discarded, and keeps its bytes when committed.
TEST(TemporaryFile, MadeInPlaceTakesOnlyAFreeNameAndGoesWhenDiscarded) {
    test::TempDir dir;
    writeFile(dir / "taken.txt", "old");
    platform::Handle folder;
    ASSERT_EQ(platform::openFolder(dir.path().string(), folder), 0);
    const auto targetFor = [&](const std::string& name) {
        TemporaryFile::Target target = targetIn(folder, dir, name);
        target.inPlace = true;
        return target;
    };
    {
        TemporaryFile file;
        try {
            file.create(targetFor("taken.txt"));
            ADD_FAILURE() << "made over a file";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::exists);
            EXPECT_EQ(std::string(e.what()), "'" + (dir / "taken.txt").string() + "' exists");
        }
        EXPECT_FALSE(file.isOpen());
    }
    EXPECT_EQ(readFile(dir / "taken.txt"), bytesOf("old"));

    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "committed" : "discarded");
        TemporaryFile file;
        file.create(targetFor("new.txt"));
        EXPECT_TRUE(fs::exists(dir / "new.txt"));
        const std::vector<std::uint8_t> contents = bytesOf("new");
        ASSERT_EQ(platform::writeAll(file.descriptor(), contents.data(), contents.size()), 0);
        if (keep) {
            file.commit(false, false);
            EXPECT_EQ(readFile(dir / "new.txt"), contents);
        } else {
            file.discard();
            EXPECT_FALSE(fs::exists(dir / "new.txt"));
        }
        EXPECT_EQ(filesIn(dir.path()), keep ? 2u : 1u);
    }
}

}  // namespace
}  // namespace kob
