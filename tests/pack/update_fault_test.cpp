// An update that fails part of the way, for each thing that can fail under it: the archive
// read, the file to add, the write, the sync, the rename. The archive stays as it was and
// nothing is left beside it; reads that come back short change no byte of the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "pack/update_archive.h"
#include "platform/fault_plan.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using platform::Condition;
using platform::FaultPlan;
using test::readFile;
using test::writeFile;

// Bytes that no coder makes smaller, so that the archive is as large as its files and a write
// or read can be made to fail in the middle of any of them.
std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

std::size_t filesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(UpdateFault, AFailureLeavesTheArchiveAsItWas) {
    constexpr std::size_t kEntry = 6000;
    for (const ArchiveVersion version :
         {ArchiveVersion::v1, ArchiveVersion::v2, ArchiveVersion::v3}) {
        SCOPED_TRACE(static_cast<int>(version));
        test::TempDir dir;
        {
            ArchiveWriter writer;
            writer.openArchive(dir / "a.kob", "0", false, version);
            for (std::uint32_t i = 0; i < 4; ++i)
                writer.addEntry("DATA/e" + std::to_string(i), noise(kEntry, i));
            writer.closeArchive();
        }
        writeFile(dir / "new.bin", noise(kEntry, 99));
        const std::vector<std::uint8_t> before = readFile(dir / "a.kob");
        UpdateRequest request;
        request.archivePath = (dir / "a.kob").string();
        request.readOptions.method = "0";
        const std::string file = (dir / "new.bin").string();
        request.changes = {{EntryChange::Kind::replace, "DATA/e1", file},
                           {EntryChange::Kind::remove, "DATA/e2", {}},
                           {EntryChange::Kind::add, "DATA/z", file}};

        UpdateRequest elsewhere = request;
        elsewhere.outputPath = (dir / "good.kob").string();
        ASSERT_TRUE(updateArchive(elsewhere).written);
        const std::vector<std::uint8_t> good = readFile(dir / "good.kob");
        fs::remove(dir / "good.kob");

        // The table, the two entries copied and the file read twice (replaced, added) add up to
        // about the archive's size: the marks fall in the middle and in the last read of the file.
        const std::uint64_t total = before.size();
        const std::vector<std::function<void(FaultPlan&)>> plans = {
            [](FaultPlan& p) { p.failReads(Condition::ioFailure, 0); },
            [&](FaultPlan& p) { p.failReads(Condition::ioFailure, total / 2); },
            [&](FaultPlan& p) { p.failReads(Condition::ioFailure, total - kEntry / 2); },
            [](FaultPlan& p) { p.failWrites(Condition::noSpace, 0); },
            [&](FaultPlan& p) { p.failWrites(Condition::noSpace, good.size() / 2); },
            [&](FaultPlan& p) { p.failWrites(Condition::noSpace, good.size() - 10); },
            [](FaultPlan& p) { p.failSyncs(Condition::ioFailure); },
            [](FaultPlan& p) { p.failRenames(Condition::ioFailure); },
        };
        for (std::size_t k = 0; k < plans.size(); ++k) {
            SCOPED_TRACE(k);
            FaultPlan plan;
            plans[k](plan);
            UpdateReport report;
            {
                const platform::ScopedFaultPlan installed(plan);
                report = updateArchive(request);
            }
            ASSERT_FALSE(report.written);
            const std::string why = report.failure->what();
            EXPECT_NE(why.find(dir.path().generic_string()), std::string::npos) << why;
            EXPECT_TRUE(report.replaced.empty() && report.added.empty() && report.removed.empty());
            EXPECT_EQ(readFile(dir / "a.kob"), before);
            EXPECT_EQ(filesIn(dir.path()), 2u);
        }

        // One byte a read: the copies and the file's read go on to the same archive.
        FaultPlan plan;
        plan.capReads(1);
        const platform::ScopedFaultPlan installed(plan);
        const UpdateReport report = updateArchive(request);
        ASSERT_TRUE(report.written) << report.failure->what();
        EXPECT_EQ(readFile(dir / "a.kob"), good);
    }
}

}  // namespace
}  // namespace kob
