// Replacing an archive: the new one takes the place of the old one with its permissions, and
// with its owner and group where the process may set them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "archive/archive_writer.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::writeFile;

// Writes a small archive to a path and reads back the mode, owner and group that the file ends up
// with. Two tests first put an old file there with a known mode or owner, so what survives must
// have come from it; the third starts with no file and lets the umask decide. All three go through
// writeSmallArchive and then statOf.
struct stat statOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

void writeSmallArchive(const fs::path& path) {
    ArchiveWriter writer;
    // Version 2 is fixed here because the permissions test looks for its signature, KOB_v1.2.
    writer.openArchive(path, "0", false, ArchiveVersion::v2);
    writer.addEntry("a", bytesOf("new"));
    writer.closeArchive();
}

TEST(ArchiveReplacement, KeepsThePermissionsOfTheArchiveItReplaces) {
    test::TempDir dir;
    // New contents never take the set-user-ID and set-group-ID bits.
    const std::pair<mode_t, mode_t> cases[] = {{0600, 0600}, {0640, 0640},  {0755, 0755},
                                               {0444, 0444}, {04755, 0755}, {02750, 0750}};
    for (const auto& [mode, kept] : cases) {
        writeFile(dir / "game.kob", "old archive");
        ASSERT_EQ(::chmod((dir / "game.kob").c_str(), mode), 0);
        writeSmallArchive(dir / "game.kob");
        // The mask 07777 keeps the set-ID bits in the comparison: 04755 has to come back as 0755.
        EXPECT_EQ(statOf(dir / "game.kob").st_mode & 07777, kept) << std::oct << mode;
        const auto bytes = test::readFile(dir / "game.kob");
        // An old file left untouched could pass the mode check, so the signature proves that the
        // contents are new.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "KOB_v1.2");
    }
}

TEST(ArchiveReplacement, ANewArchiveGetsWhatTheUmaskLeaves) {
    test::TempDir dir;
    // 0666 without the bits of 027 gives the 0640 expected below. The umask belongs to the whole
    // process, so it is put back before the checks.
    const mode_t saved = ::umask(027);
    writeSmallArchive(dir / "new.kob");
    ::umask(saved);
    EXPECT_EQ(statOf(dir / "new.kob").st_mode & 07777, 0640u);
}

TEST(ArchiveReplacement, KeepsTheOwnerAndGroupWhereTheProcessMaySetThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    test::TempDir dir;
    writeFile(dir / "game.kob", "old archive");
    ASSERT_EQ(::chown((dir / "game.kob").c_str(), 4321, 4322), 0);
    writeSmallArchive(dir / "game.kob");
    EXPECT_EQ(statOf(dir / "game.kob").st_uid, 4321u);
    EXPECT_EQ(statOf(dir / "game.kob").st_gid, 4322u);
}

}  // namespace
}  // namespace kob
