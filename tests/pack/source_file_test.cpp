// Reading source files: short reads are not the end, the buffer stays within the entry limit,
// and a path that is no longer a regular file is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "archive/error.h"
#include "archive/format.h"
#include "pack/source_file.h"
#include "platform/fault_plan.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::writeFile;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    return bytes;
}

// Serves `contents` (endlessly repeated when `endless`) at most `pieceCap` bytes per call. It
// keeps the largest buffer it was handed, counted from the first byte, and how often bytes
// already delivered were found at a new place: a buffer moved while holding them, so two
// copies were held at once.
struct PieceSource {
    std::vector<std::uint8_t> contents;
    std::size_t pieceCap;
    bool endless = false;
    std::size_t delivered = 0;
    std::size_t largestBuffer = 0;
    int moves = 0;
    const std::uint8_t* base = nullptr;

    std::size_t read(std::span<std::uint8_t> piece) {
        if (delivered > 0 && piece.data() - delivered != base) ++moves;
        base = piece.data() - delivered;
        largestBuffer = std::max(largestBuffer, delivered + piece.size());
        std::size_t n = std::min(piece.size(), pieceCap);
        if (!endless) n = std::min(n, contents.size() - delivered);
        for (std::size_t i = 0; i < n; ++i)
            piece[i] = contents.empty() ? 0 : contents[(delivered + i) % contents.size()];
        delivered += n;
        return n;
    }
    // An endless file is as long now as what was delivered of it so far.
    std::uint64_t restart() {
        const std::uint64_t size = endless ? delivered : contents.size();
        delivered = 0;
        return size;
    }
    ByteSource source() {
        return {[this](std::span<std::uint8_t> piece) { return read(piece); },
                [this] { return restart(); }};
    }
};

TEST(SourceFile, ShortReadsBeforeTheEndAreReadOn) {
    // A read call may return fewer bytes than asked (Linux returns at most 0x7ffff000 per
    // call); only 0 is the end.
    struct Case {
        std::size_t size;
        std::uint64_t hint;
        std::size_t pieceCap;
    };
    const Case cases[] = {
        {0, 0, 1},           {1, 1, 1},          {10, 10, 3},          {10, 11, 3},
        {10000, 0, 4096},    {10000, 9999, 7},   {10000, 10000, 4096}, {10000, 50000, 4096},
        {100000, 100, 1000}, {4097, 4096, 4096},
    };
    for (const Case& c : cases) {
        PieceSource source{pattern(c.size), c.pieceCap};
        ByteBuffer bytes{9, 9, 9};
        readWhole(source.source(), "f.bin", c.hint, format::kMaxEntrySize, bytes);
        EXPECT_EQ(bytes.size(), c.size) << c.size << " bytes listed as " << c.hint;
        EXPECT_EQ(source.moves, 0) << c.size << " bytes listed as " << c.hint;
        EXPECT_TRUE(std::ranges::equal(bytes, source.contents))
            << c.size << " bytes listed as " << c.hint << ", " << c.pieceCap << " per read";
    }
}

TEST(SourceFile, NoMoreThanTheLimitIsEverHeld) {
    // A file that grows while it is read (or a source without end) is cut off one byte past
    // the limit, whatever its listed size.
    constexpr std::uint64_t kLimit = 10000;
    struct Case {
        std::size_t size;
        bool endless;
        std::uint64_t hint;
        bool fits;
    };
    const Case cases[] = {
        {kLimit, false, 0, true},       {kLimit, false, kLimit, true},
        {kLimit + 1, false, 0, false},  {kLimit + 1, false, kLimit, false},
        {100, true, 0, false},          {100, true, kLimit, false},
        {100, true, kLimit - 1, false},
    };
    for (const Case& c : cases) {
        for (std::size_t pieceCap : {std::size_t{1000}, std::size_t{1} << 20}) {
            PieceSource source{pattern(c.size), pieceCap, c.endless};
            ByteBuffer bytes;
            const std::string what = std::to_string(c.size) + (c.endless ? " endless" : "") +
                                     " listed as " + std::to_string(c.hint);
            try {
                readWhole(source.source(), "grows.bin", c.hint, kLimit, bytes);
                EXPECT_TRUE(c.fits) << what;
                EXPECT_EQ(bytes.size(), c.size) << what;
                EXPECT_TRUE(std::ranges::equal(bytes, source.contents)) << what;
            } catch (const Error& e) {
                EXPECT_FALSE(c.fits) << what << ": " << e.what();
                EXPECT_EQ(e.code(), ErrorCode::limit) << what;
                EXPECT_NE(std::string(e.what()).find("'grows.bin'"), std::string::npos);
            }
            EXPECT_LE(source.largestBuffer, kLimit + 1) << what;
            EXPECT_LE(bytes.capacity(), kLimit + 1) << what;
            EXPECT_EQ(source.moves, 0) << what;
        }
    }
}

TEST(SourceFile, ListedSizeAboveTheLimitIsRefusedUnread) {
    PieceSource source{pattern(10), 10};
    ByteBuffer bytes;
    try {
        readWhole(source.source(), "big.bin", 10001, 10000, bytes);
        FAIL() << "took a file listed above the limit";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::limit);
        EXPECT_EQ(std::string(e.what()),
                  "'big.bin' is 10001 bytes long; an archive holds files below 2 GiB");
    }
    EXPECT_EQ(source.delivered, 0u);
}

TEST(SourceFile, FileThatGrewTooLargeSinceTheListingIsRefusedUnread) {
    // Listed empty, 3 GiB (sparse) by the time it is opened: its size at the open decides,
    // before any memory is taken for its bytes.
    test::TempDir dir;
    const fs::path path = dir / "grown.bin";
    writeFile(path, "");
    try {
        fs::resize_file(path, std::uint64_t{3} << 30);
    } catch (const fs::filesystem_error& e) {
        GTEST_SKIP() << "the file system cannot hold large sparse files: " << e.what();
    }
    ByteBuffer bytes;
    try {
        readSourceFile(path.string(), 0, bytes);
        FAIL() << "read a file of 3 GiB";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::limit);
        EXPECT_EQ(std::string(e.what()), "'" + path.string() +
                                             "' is 3221225472 bytes long; an archive holds "
                                             "files below 2 GiB");
    }
    EXPECT_LT(bytes.capacity(), 4096u);
    try {
        SourceReader reader(path.string());
        FAIL() << "opened a file of 3 GiB for streaming";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::limit);
    }
}

TEST(SourceFile, RealFileThroughShortReadsCutsAndFailures) {
    // The same reads against a real file, the system's side bent by the fault plan: short
    // reads are read on, a file cut since it was listed gives what it holds, and a failed read
    // names the file.
    test::TempDir dir;
    const fs::path path = dir / "f.bin";
    const std::vector<std::uint8_t> contents = pattern(10000);
    writeFile(path, contents);
    struct Case {
        const char* name;
        void (*plan)(platform::FaultPlan&);
        std::size_t expectedSize;  // 0: the read fails
    };
    const Case cases[] = {
        {"pieces of 7 bytes", [](platform::FaultPlan& p) { p.capReads(7); }, 10000},
        {"cut at 4096", [](platform::FaultPlan& p) { p.endFilesAt(4096); }, 4096},
        {"failing",
         [](platform::FaultPlan& p) { p.failReads(platform::Condition::ioFailure, 100); }, 0},
    };
    for (const Case& c : cases) {
        platform::FaultPlan plan;
        c.plan(plan);
        platform::ScopedFaultPlan installed(plan);
        ByteBuffer bytes;
        try {
            readSourceFile(path.string(), contents.size(), bytes);
            ASSERT_NE(c.expectedSize, 0u) << c.name << ": read " << bytes.size() << " bytes";
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), contents.begin()) &&
                        bytes.size() == c.expectedSize)
                << c.name << ": " << bytes.size() << " bytes";
        } catch (const Error& e) {
            EXPECT_EQ(c.expectedSize, 0u) << c.name << ": " << e.what();
            EXPECT_EQ(e.code(), ErrorCode::io) << c.name;
            EXPECT_EQ(std::string(e.what()).rfind("cannot read '" + path.string() + "': ", 0), 0u)
                << e.what();
        }
    }
}

TEST(SourceFile, FirstReadTellsWhetherMemoryServedIt) {
    // A build that only stores calls on more workers when a read is not served from memory,
    // and on all of them when the system cannot tell. The plan stands in for the system's
    // answer; without a plan the bytes are the same, whatever the system can tell.
    test::TempDir dir;
    const std::vector<std::uint8_t> contents = pattern(10000);
    writeFile(dir / "f.bin", contents);
    writeFile(dir / "empty.bin", "");
    using platform::ReadFrom;
    struct Case {
        const char* name;
        void (*plan)(platform::FaultPlan&);  // nullptr: no plan
        ReadFrom from;
        bool fails;
    };
    const Case cases[] = {
        {"from memory", [](platform::FaultPlan& p) { p.readsFrom(ReadFrom::memory); },
         ReadFrom::memory, false},
        {"from the disk", [](platform::FaultPlan& p) { p.readsFrom(ReadFrom::disk); },
         ReadFrom::disk, false},
        {"the system cannot tell", [](platform::FaultPlan&) {}, ReadFrom::unknown, false},
        {"the read fails",
         [](platform::FaultPlan& p) { p.failReads(platform::Condition::ioFailure); },
         ReadFrom::unknown, true},
        {"no plan", nullptr, ReadFrom::unknown, false},
    };
    for (const Case& c : cases) {
        for (const char* name : {"f.bin", "empty.bin"}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << name);
            SourceFile file;
            file.sourcePath = (dir / name).string();
            file.size = fs::file_size(dir / name);
            platform::FaultPlan plan;
            std::optional<platform::ScopedFaultPlan> installed;
            if (c.plan != nullptr) {
                c.plan(plan);
                installed.emplace(plan);
            }
            ByteBuffer run{'x', 'y'};
            // Something that no case expects, so that an answer left unset shows.
            ReadFrom from = c.from == ReadFrom::disk ? ReadFrom::memory : ReadFrom::disk;
            try {
                EXPECT_EQ(appendSourceFile(file, run, &from), file.size);
                EXPECT_FALSE(c.fails && file.size > 0);
            } catch (const Error& e) {
                EXPECT_TRUE(c.fails) << e.what();
                EXPECT_EQ(run.size(), 2u);
                continue;
            }
            ASSERT_EQ(run.size(), 2 + file.size);
            EXPECT_TRUE(std::equal(run.begin() + 2, run.end(), contents.begin()));
            if (c.plan != nullptr) {
                EXPECT_EQ(from, c.from);
            }
        }
    }
}

#ifdef __linux__
TEST(SourceFile, PseudoFileThatComesAPageAtATimeIsReadWhole) {
    // A /proc file is a regular file that lists no size and delivers a page or so per read: a
    // read that comes back short there is no end.
    const char* const path = "/proc/kallsyms";
    std::ifstream in(path, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), {});
    if (!in || expected.size() < 3 * 4096) GTEST_SKIP() << path << " is not readable here";
    ByteBuffer bytes;
    readSourceFile(path, 0, bytes);
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end()));
}
#endif

TEST(SourceFile, RestartReadsFromTheStartAndSeesTheSizeNow) {
    test::TempDir dir;
    const fs::path path = dir / "log.txt";
    writeFile(path, "first");
    SourceReader reader(path.string());
    EXPECT_EQ(reader.size(), 5u);
    std::uint8_t piece[16];
    ASSERT_EQ(reader.read(piece), 5u);
    std::ofstream(path, std::ios::app) << " and more";
    EXPECT_EQ(reader.restart(), 14u);
    ASSERT_EQ(reader.read(piece), 14u);
    EXPECT_EQ(std::string(piece, piece + 14), "first and more");
    EXPECT_EQ(reader.read(piece), 0u);
}

TEST(SourceFile, LargestFileTheFormatHoldsIsReadToItsLastByte) {
    // A sparse file of 2^31 - 1 bytes: the disk holds one block, but the read fills 2 GiB of
    // memory, which takes from a second to a minute, so the test runs only when asked for.
    if (kSanitized || std::getenv("KOB_LARGE_FILE_TESTS") == nullptr)
        GTEST_SKIP() << "reads 2 GiB; set KOB_LARGE_FILE_TESTS=1 to run it";
    test::TempDir dir;
    const fs::path path = dir / "sparse.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(format::kMaxEntrySize - 4));
        out.write("TAIL", 4);
        if (!out.flush()) GTEST_SKIP() << "the file system cannot hold a 2 GiB file";
    }
    ASSERT_EQ(fs::file_size(path), format::kMaxEntrySize);
    ByteBuffer bytes;
    readSourceFile(path.string(), format::kMaxEntrySize, bytes);
    ASSERT_EQ(bytes.size(), format::kMaxEntrySize);
    EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "TAIL");
    EXPECT_EQ(bytes[0x7ffff000 - 1], 0);
}

#ifndef _WIN32  // FIFOs and /dev are POSIX's
TEST(SourceFile, PathThatIsNoRegularFileIsRefusedWithoutWaiting) {
    // The walk lists regular files only; by the time the file is read, its path may lead to a
    // FIFO (with no writer: reading must not wait for one), a folder or a device.
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    fs::create_symlink("/dev/null", dir / "device");
    struct Case {
        const char* name;
        const char* kind;
    };
    for (const Case c :
         {Case{"pipe", "a FIFO"}, Case{"folder", "a folder"}, Case{"device", "a device"}}) {
        const std::string path = (dir / c.name).string();
        const std::string expected =
            "'" + path + "' is no longer a regular file but " + c.kind + "; it was not read";
        try {
            ByteBuffer bytes;
            readSourceFile(path, 0, bytes);
            ADD_FAILURE() << c.name << " was read as " << bytes.size() << " bytes";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), expected);
            EXPECT_EQ(e.subject(), path);
        }
        EXPECT_THROW(SourceReader{path}, Error) << c.name;
    }
}
#endif

}  // namespace
}  // namespace kob
