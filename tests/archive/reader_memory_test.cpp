// What a reader holds for a large table: close to the table's own bytes, whatever the count of
// entries, and no more once names are looked up; what cannot be held is out of memory; and an
// update copies a large entry through a small buffer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>

#include "archive/archive_reader.h"
#include "archive/little_endian.h"
#include "pack/update_archive.h"
#include "support/archive_bytes.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::append;
using test::Bytes;

// Sanitizers reserve far more address space than a test could allow the process.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A stored version 2 archive of `count` empty entries named DATA/f0000000, DATA/f0000001, ...
Bytes manyEmptyEntries(std::size_t count) {
    Bytes table;
    constexpr std::uint32_t kHeaderSize = 18;  // "KOB_v1.2", length 1, "0", two table fields
    for (std::size_t i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "DATA/f%07zu", i);
        putLe16(table, 13);
        append(table, std::string_view(name, 13));
        putLe32(table, kHeaderSize);
        putLe32(table, 0);
        putLe32(table, 0);
    }
    Bytes a;
    append(a, "KOB_v1.2");
    append(a, test::hex({1, '0'}));
    putLe32(a, kHeaderSize);
    putLe32(a, static_cast<std::uint32_t>(table.size()));
    append(a, table);
    return a;
}

TEST(ReaderMemory, AHugeTableCostsLittleMoreThanItsBytes) {
    constexpr std::size_t kCount = 200000;
    const ArchiveReader reader = ArchiveReader::fromBytes(manyEmptyEntries(kCount), "big.kob");
    ASSERT_EQ(reader.entries().size(), kCount);
    // The table, one offset per entry and one index slot per entry, with room for a few words.
    const std::size_t bound = reader.tableSize() + 8 * kCount + 4096;
    EXPECT_LE(reader.heldBytes(), bound);

    ASSERT_NE(reader.find("DATA/f0123456"), std::nullopt);
    EXPECT_EQ(reader.find("DATA/f0123456")->name, "DATA/f0123456");
    EXPECT_EQ(reader.find("DATA/f0200000"), std::nullopt);
    EXPECT_LE(reader.heldBytes(), bound);
}

// Runs `call` with the address space limited to what the process uses now and 256 MiB more;
// returns the Error it throws, if any.
template <typename Call>
std::optional<Error> withLittleMemory(Call&& call) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit saved{};
    ::getrlimit(RLIMIT_AS, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + (256u << 20);
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < lowered.rlim_cur)
        lowered.rlim_cur = saved.rlim_cur;
    EXPECT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
    std::optional<Error> failure;
    try {
        call();
    } catch (const Error& e) {
        failure = e;
    }
    ::setrlimit(RLIMIT_AS, &saved);
    return failure;
}

TEST(ReaderMemory, WhatCannotBeHeldIsOutOfMemory) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
    if (!fs::exists("/proc/self/statm")) GTEST_SKIP() << "no /proc/self/statm to size a limit by";
    test::TempDir dir;
    // Version 3, its table claiming all of a 1 GiB sparse file but the header.
    constexpr std::uint32_t kBig = 1u << 30;
    const fs::path hugeTable = dir / "table.kob";
    Bytes header;
    append(header, "KOB_v1.3");
    putLe32(header, 16);
    putLe32(header, kBig - 16);
    test::writeFile(hugeTable, header);
    // Version 2, stored, one entry of 1 GiB (zeros, sparse) before a table of 22 bytes.
    const fs::path hugeEntry = dir / "entry.kob";
    Bytes table;
    putLe16(table, 5);
    append(table, "DATA/");
    putLe32(table, 18);
    putLe32(table, kBig);
    putLe32(table, kBig);
    try {
        fs::resize_file(hugeTable, kBig);
        test::writeFile(hugeEntry, "");
        fs::resize_file(hugeEntry, 18 + std::uint64_t{kBig});
        std::ofstream out(hugeEntry, std::ios::binary | std::ios::in | std::ios::out);
        Bytes head;
        append(head, "KOB_v1.2");
        append(head, test::hex({1, '0'}));
        putLe32(head, 18 + kBig);
        putLe32(head, static_cast<std::uint32_t>(table.size()));
        out.write(reinterpret_cast<const char*>(head.data()), 18);
        out.seekp(18 + std::streamoff{kBig});
        out.write(reinterpret_cast<const char*>(table.data()),
                  static_cast<std::streamsize>(table.size()));
        if (!out.flush()) GTEST_SKIP() << "the file system cannot hold a large sparse file";
    } catch (const fs::filesystem_error& e) {
        GTEST_SKIP() << "the file system cannot hold a large sparse file: " << e.what();
    }

    std::optional<Error> failure = withLittleMemory([&] { ArchiveReader::open(hugeTable); });
    ASSERT_TRUE(failure.has_value()) << "a 1 GiB table was held within the limit";
    EXPECT_EQ(failure->code(), ErrorCode::outOfMemory) << failure->what();
    EXPECT_EQ(std::string(failure->what()),
              "'" + hugeTable.string() + "': not enough memory to hold its entry table");

    const ArchiveReader reader = ArchiveReader::open(hugeEntry);
    ASSERT_EQ(reader.entries().size(), 1u);
    failure = withLittleMemory([&] { reader.read(reader.entries()[0]); });
    ASSERT_TRUE(failure.has_value()) << "a 1 GiB entry was read whole within the limit";
    EXPECT_EQ(failure->code(), ErrorCode::outOfMemory) << failure->what();
    EXPECT_EQ(std::string(failure->what()),
              "'" + hugeEntry.string() + "': 'DATA/': not enough memory to read it whole");
}

TEST(ReaderMemory, UpdateCopiesALargeEntryThroughASmallBuffer) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
    if (!fs::exists("/proc/self/statm")) GTEST_SKIP() << "no /proc/self/statm to size a limit by";
    test::TempDir dir;
    // Version 2, stored: "DATA/big", 384 MiB of zeros (sparse), then "DATA/x", one byte.
    constexpr std::uint32_t kBig = 384u << 20;
    constexpr std::uint32_t kHeaderSize = 18;
    Bytes table;
    for (const auto& [name, offset, size] :
         {std::tuple<std::string, std::uint32_t, std::uint32_t>{"DATA/big", kHeaderSize, kBig},
          {"DATA/x", kHeaderSize + kBig, 1}}) {
        putLe16(table, static_cast<std::uint16_t>(name.size()));
        append(table, name);
        putLe32(table, offset);
        putLe32(table, size);
        putLe32(table, size);
    }
    const fs::path archive = dir / "a.kob";
    try {
        test::writeFile(archive, "");
        fs::resize_file(archive, kHeaderSize + std::uint64_t{kBig});
        std::ofstream out(archive, std::ios::binary | std::ios::in | std::ios::out);
        Bytes head;
        append(head, "KOB_v1.2");
        append(head, test::hex({1, '0'}));
        putLe32(head, kHeaderSize + kBig + 1);
        putLe32(head, static_cast<std::uint32_t>(table.size()));
        out.write(reinterpret_cast<const char*>(head.data()), kHeaderSize);
        out.seekp(kHeaderSize + std::streamoff{kBig});
        out.put('x');
        out.write(reinterpret_cast<const char*>(table.data()),
                  static_cast<std::streamsize>(table.size()));
        if (!out.flush()) GTEST_SKIP() << "the file system cannot hold a large sparse file";
    } catch (const fs::filesystem_error& e) {
        GTEST_SKIP() << "the file system cannot hold a large sparse file: " << e.what();
    }

    UpdateRequest request;
    request.archivePath = archive.string();
    request.outputPath = (dir / "b.kob").string();
    request.changes.push_back({EntryChange::Kind::remove, "DATA/x", {}});
    UpdateReport report;
    const std::optional<Error> failure = withLittleMemory([&] { report = updateArchive(request); });
    ASSERT_FALSE(failure.has_value()) << failure->what();
    ASSERT_TRUE(report.written) << (report.failure ? report.failure->what() : "");
    EXPECT_EQ(report.kept, 1u);
    const ArchiveReader updated = ArchiveReader::open(dir / "b.kob");
    ASSERT_EQ(updated.entries().size(), 1u);
    EXPECT_EQ(updated.entries()[0].storedSize, kBig);
    // The header, the entry and its table row of 22 bytes: nothing else.
    EXPECT_EQ(fs::file_size(dir / "b.kob"), updated.entries()[0].offset + std::uint64_t{kBig} + 22);
}

}  // namespace
}  // namespace kob
