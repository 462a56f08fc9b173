// The reader when its file fails it: short reads are read on, a read error names the archive,
// and a file that ends before the size it had when opened is reported as changed.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/error.h"
#include "platform/fault_plan.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

using test::bytesOf;

std::string writeArchive(const test::TempDir& dir) {
    const std::string path = (dir / "game.kob").string();
    ArchiveWriter writer;
    writer.openArchive(path, "12", false, ArchiveVersion::v3);
    writer.addEntry("DATA/a.txt", bytesOf("first entry, first entry, first entry"));
    writer.addEntry("DATA/b.txt", bytesOf("second"));
    writer.closeArchive();
    return path;
}

TEST(ReaderFault, ShortReadsAreReadOn) {
    test::TempDir dir;
    const std::string path = writeArchive(dir);
    platform::FaultPlan plan;
    plan.capReads(1);
    platform::ScopedFaultPlan installed(plan);
    const ArchiveReader reader = ArchiveReader::open(path);
    EXPECT_EQ(reader.read("DATA/a.txt"), bytesOf("first entry, first entry, first entry"));
    EXPECT_EQ(reader.read("DATA/b.txt"), bytesOf("second"));
}

TEST(ReaderFault, FailedOrCutReadsNameTheArchive) {
    test::TempDir dir;
    const std::string path = writeArchive(dir);
    const std::uint64_t size = ArchiveReader::open(path).fileSize();
    {
        platform::FaultPlan plan;
        plan.failReads(platform::Condition::ioFailure);
        platform::ScopedFaultPlan installed(plan);
        try {
            ArchiveReader::open(path);
            FAIL() << "opened an archive that cannot be read";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::io);
            EXPECT_EQ(e.subject(), path);
            EXPECT_EQ(std::string(e.what()).rfind("cannot read archive '" + path + "': ", 0), 0u)
                << e.what();
        }
    }
    {
        // The file seems to end ten bytes early, as if cut while it was read.
        platform::FaultPlan plan;
        plan.endFilesAt(size - 10);
        platform::ScopedFaultPlan installed(plan);
        try {
            ArchiveReader::open(path);
            FAIL() << "opened an archive that ends early";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::io);
            EXPECT_NE(
                std::string(e.what()).find("although it was " + std::to_string(size) +
                                           " bytes long when opened; it changed while being read"),
                std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace kob
