// The reader when its file fails it: short reads are read on, a read error names the archive,
// and a file that ends before the size it had when opened is reported as changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/error.h"
#include "archive/method_check.h"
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

// Many small entries (over 2 MiB of them, so that the reads ahead of them start over and
// entries straddle where one ends) and a large one among them, stored and coded: each reads back
// whole in table order, in reverse order, and again in order after a read that jumped.
TEST(ReaderFault, SmallEntriesReadInAnyOrderGiveTheirBytes) {
    test::TempDir dir;
    const std::string path = (dir / "many.kob").string();
    std::vector<std::vector<std::uint8_t>> contents;
    for (std::size_t i = 0; i < 400; ++i) {
        std::vector<std::uint8_t> bytes(3000 + (i * 613) % 4000);
        for (std::size_t j = 0; j < bytes.size(); ++j)
            bytes[j] = static_cast<std::uint8_t>(i % 3 == 0 ? (i * 31 + j * j / 7) : (j / 40 + i));
        if (i == 200) bytes.assign(100'000, static_cast<std::uint8_t>(i));
        contents.push_back(std::move(bytes));
    }
    ArchiveWriter writer;
    writer.openArchive(path, "12", false, ArchiveVersion::v3);
    for (std::size_t i = 0; i < contents.size(); ++i)
        writer.addEntry("DATA/f" + std::to_string(1000 + i), contents[i]);
    writer.closeArchive();

    const ArchiveReader reader = ArchiveReader::open(path);
    ASSERT_EQ(reader.entries().size(), contents.size());
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < contents.size(); ++i) order.push_back(i);
    for (std::size_t i = contents.size(); i-- > 0;) order.push_back(i);
    for (std::size_t i = 0; i < contents.size(); ++i) order.push_back((i * 7) % contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) order.push_back(i);
    for (const std::size_t i : order) {
        ASSERT_EQ(reader.read(reader.entries()[i]), contents[i]) << "entry " << i;
    }
}

// A file cut in its payloads after it was opened: the entries before the cut read back, the one
// it cuts is reported as changed, even when the read ahead of it already came short.
TEST(ReaderFault, AFileCutAmongSmallEntriesIsReportedAtTheCutEntry) {
    test::TempDir dir;
    const std::string path = (dir / "cut.kob").string();
    ArchiveWriter writer;
    writer.openArchive(path, "0", false, ArchiveVersion::v3);
    for (std::uint8_t i = 0; i < 20; ++i)
        writer.addEntry("DATA/f" + std::to_string(10 + i), std::vector<std::uint8_t>(100, i));
    writer.closeArchive();
    const ArchiveReader reader = ArchiveReader::open(path);
    ASSERT_GT(reader.entries()[15].storedSize, 1u);
    const std::uint64_t cut = reader.entries()[15].offset + reader.entries()[15].storedSize - 1;
    platform::FaultPlan plan;
    plan.endFilesAt(cut);
    platform::ScopedFaultPlan installed(plan);
    for (std::uint8_t i = 0; i < 15; ++i)
        EXPECT_EQ(reader.read(reader.entries()[i]), std::vector<std::uint8_t>(100, i));
    try {
        reader.read(reader.entries()[15]);
        FAIL() << "read an entry that the file no longer holds";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("the file ends at " + std::to_string(cut)),
                  std::string::npos)
            << e.what();
    }
}

// The check of a method string given for a version 1 archive reads no payload when the string
// codes nothing: any bytes are a stored payload, so there is nothing that could show it wrong.
// (A read of a payload fails here.)
TEST(ReaderFault, AStoredMethodStringIsCheckedWithoutReadingThePayloads) {
    test::TempDir dir;
    const std::string path = (dir / "stored.kob").string();
    ArchiveWriter writer;
    writer.openArchive(path, "0", false, ArchiveVersion::v1);
    writer.addEntry("DATA/a.txt", bytesOf("first"));
    writer.addEntry("DATA/b.txt", bytesOf("second"));
    writer.closeArchive();
    for (const std::string method : {"0", "3"}) {
        SCOPED_TRACE(method);
        ReadOptions options;
        options.method = method;
        const ArchiveReader reader = ArchiveReader::open(path, options);
        platform::FaultPlan plan;
        plan.failReads(platform::Condition::ioFailure);
        platform::ScopedFaultPlan installed(plan);
        EXPECT_EQ(methodMisfit(reader), "");
    }
}

}  // namespace
}  // namespace kob
