// The fault seam: planned failures reach this layer's calls in the installing thread only, and
// only while the plan is installed.
#include <gtest/gtest.h>

#include <thread>

#include "platform/fault_plan.h"
#include "platform/folders.h"
#include "platform/input_file.h"
#include "platform/output_file_ops.h"
#include "support/temp_dir.h"

namespace kob::platform {
namespace {

using test::bytesOf;
using test::readFile;
using test::writeFile;

// Runs real file calls in a temporary folder under an installed plan, then again once it is gone.
// A test fills a FaultPlan, and a ScopedFaultPlan in an inner block makes it the thread's current
// plan until that block ends. Each plan is declared before the object that installs it, so it
// outlives its installation. Output keeps the folder's handle beside the file's because renames
// are made relative to the folder.
struct Output {
    Handle folder;
    Handle file;
};

// EXPECT is used because a fatal ASSERT cannot return from a function that gives a value; after a
// failure the test goes on with what it got.
Output newFile(const test::TempDir& dir, const std::string& name) {
    Output out;
    EXPECT_EQ(openFolder(dir.path().string(), out.folder), 0);
    int error = 0;
    out.file = Handle(createNewFile(out.folder.get(), name, error));
    EXPECT_TRUE(out.file.valid());
    return out;
}

TEST(FaultPlan, WritesFailOnceTheMarkWouldBePassed) {
    test::TempDir dir;
    Output out = newFile(dir, "f");
    FaultPlan plan;
    // The mark counts bytes written under the plan, and a refused write adds nothing: 4 pass, 2
    // more would make 6 and fail, 1 more still fits at 5. The positional write at offset 0 fails
    // too, so file offsets are not what is counted.
    plan.failWrites(Condition::noSpace, 5);
    const auto four = bytesOf("abcd");
    {
        ScopedFaultPlan installed(plan);
        EXPECT_EQ(writeAll(out.file.get(), four.data(), four.size()), 0);
        EXPECT_TRUE(isCondition(writeAll(out.file.get(), four.data(), 2), Condition::noSpace));
        EXPECT_TRUE(isCondition(writeAllAt(out.file.get(), 0, four.data(), 2), Condition::noSpace));
        EXPECT_EQ(writeAll(out.file.get(), four.data(), 1), 0);  // up to the mark
    }
    EXPECT_EQ(writeAll(out.file.get(), four.data(), four.size()), 0);  // the plan is gone
    // 4 + 1 + 4 bytes: the two refused writes left nothing in the file.
    EXPECT_EQ(readFile(dir / "f"), bytesOf("abcdaabcd"));
}

TEST(FaultPlan, ReadsFailComeUpShortOrEndEarly) {
    test::TempDir dir;
    writeFile(dir / "f", "0123456789");
    InputFile file;
    ASSERT_EQ(file.open((dir / "f").string()), 0);
    std::uint8_t buffer[10];
    std::size_t done = 0;
    {
        FaultPlan plan;
        plan.capReads(3);
        ScopedFaultPlan installed(plan);
        ASSERT_EQ(file.read(buffer, done), 0);
        EXPECT_EQ(done, 3u);
        // A positional read goes on after short reads, whatever their size.
        ASSERT_EQ(file.readAt(0, buffer, 10, done), 0);
        EXPECT_EQ(done, 10u);
    }
    {
        FaultPlan plan;
        plan.endFilesAt(4);
        ScopedFaultPlan installed(plan);
        ASSERT_EQ(file.readAt(2, buffer, 8, done), 0);
        EXPECT_EQ(done, 2u);
        // The capped read above left the sequential position at 3, so it must go back to 0 to get
        // the full 4 bytes before the planned end.
        ASSERT_EQ(file.rewind(), 0);
        ASSERT_EQ(file.read(buffer, done), 0);
        EXPECT_EQ(done, 4u);
        ASSERT_EQ(file.read(buffer, done), 0);
        EXPECT_EQ(done, 0u);
    }
    {
        FaultPlan plan;
        plan.failReads(Condition::ioFailure, 6);
        ScopedFaultPlan installed(plan);
        ASSERT_EQ(file.readAt(0, buffer, 6, done), 0);
        EXPECT_TRUE(isCondition(file.readAt(6, buffer, 1, done), Condition::ioFailure));
        EXPECT_TRUE(isCondition(file.read(buffer, done), Condition::ioFailure));
    }
    {
        // Reads of 3 bytes: the one that would pass the sixth byte fails, once.
        FaultPlan plan;
        // Totals of 3 and 6 stay below 7, while the third read would reach 9 and fails. That
        // spends the fault, so the fourth read succeeds.
        plan.failOneRead(Condition::ioFailure, 7).capReads(3);
        ScopedFaultPlan installed(plan);
        ASSERT_EQ(file.rewind(), 0);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(file.read(buffer, done), 0);
            EXPECT_EQ(done, 3u);
        }
        EXPECT_TRUE(isCondition(file.read(buffer, done), Condition::ioFailure));
        ASSERT_EQ(file.read(buffer, done), 0);
        EXPECT_EQ(done, 3u);
    }
}

TEST(FaultPlan, RenamesAndSyncsFailAsPlanned) {
    test::TempDir dir;
    Output out = newFile(dir, "a");
    FaultPlan plan;
    plan.failRenames(Condition::permissionDenied).failSyncs(Condition::ioFailure);
    {
        ScopedFaultPlan installed(plan);
        EXPECT_TRUE(isCondition(renameAt(out.folder.get(), "a", "b"), Condition::permissionDenied));
        EXPECT_TRUE(isCondition(syncFile(out.file.get()), Condition::ioFailure));
    }
    // The refused rename left the old name in place, which the real rename below needs.
    EXPECT_TRUE(std::filesystem::exists(dir / "a"));
    EXPECT_EQ(syncFile(out.file.get()), 0);
    EXPECT_EQ(renameAt(out.folder.get(), "a", "b"), 0);
}

TEST(FaultPlan, OnlyTheInstallingThreadSeesItAndNestedPlansUnwind) {
    FaultPlan outer;
    FaultPlan inner;
    EXPECT_EQ(FaultPlan::current(), nullptr);
    {
        ScopedFaultPlan a(outer);
        {
            ScopedFaultPlan b(inner);
            EXPECT_EQ(FaultPlan::current(), &inner);
            // Starts as a non-null value, so the null checked below can only have come from the
            // other thread. The join makes reading it here free of a race.
            FaultPlan* seen = &inner;
            std::thread([&] { seen = FaultPlan::current(); }).join();
            EXPECT_EQ(seen, nullptr);
        }
        EXPECT_EQ(FaultPlan::current(), &outer);
    }
    EXPECT_EQ(FaultPlan::current(), nullptr);
}

}  // namespace
}  // namespace kob::platform
