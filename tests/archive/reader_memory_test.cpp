// What a reader holds for a large table: close to the table's own bytes, whatever the count of
// entries, and no more once names are looked up.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive/archive_reader.h"
#include "archive/little_endian.h"
#include "support/archive_bytes.h"

namespace kob {
namespace {

using test::append;
using test::Bytes;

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

}  // namespace
}  // namespace kob
