// Temporary files when a run is abandoned on a signal: each one goes at once, named or not, and
// none can be given its final name afterwards. Run in a child process, since abandoning is for
// good.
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

// The checks of one abandoned output; true when all hold.
bool abandonLeavesOnlyTheOldFile(bool allowUnnamed) {
    test::TempDir dir;
    writeFile(dir / "game.kob", "old archive");
    platform::Handle folder;
    if (platform::openFolder(dir.path().string(), folder) != 0) return false;
    TemporaryFile file;
    TemporaryFile::Target target;
    target.folder = folder.get();
    target.name = "game.kob";
    target.shownPath = (dir / "game.kob").string();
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
}

}  // namespace
}  // namespace kob
