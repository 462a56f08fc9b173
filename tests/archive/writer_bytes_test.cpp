// The writer against the worked archives of docs/format.md §9, byte for byte, and the method
// choice of §5.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/error.h"
#include "archive/format.h"
#include "support/archive_bytes.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

using test::append;
using test::Bytes;
using test::bytesOf;
using test::hex;
using test::readFile;
using test::scrambled;

using test::Entry;
using test::writeArchive;

// The names are 10 and 14 bytes long and the payloads 5 and 3. The sizes and offsets written out
// in the tests below follow from these lengths.
const std::vector<Entry> kTwoEntries = {{"DATA/a.txt", bytesOf("hello")},
                                        {"DATA/sub/b.bin", hex({1, 2, 3})}};

// The header is 17 bytes: an 8-byte tag, the method length, then the table's offset and size as
// 4-byte little-endian numbers. The payloads end at 17 + 8 = 25 (0x19). A table entry is 2 + name
// + 4 + 4 bytes, so the table takes 20 + 24 = 44 (0x2C), and the whole 17 + 8 + 44 = 69.
TEST(WriterBytes, Version1TwoEntriesIs69Bytes) {
    Bytes expected;
    append(expected, "KOB_v1.1");
    append(expected, hex({0x00, 0x19, 0, 0, 0, 0x2C, 0, 0, 0}));
    append(expected, "hello");
    append(expected, hex({1, 2, 3}));
    append(expected, hex({0x0A, 0}));
    append(expected, "DATA/a.txt");
    append(expected, hex({0x11, 0, 0, 0, 0x05, 0, 0, 0}));
    append(expected, hex({0x0E, 0}));
    append(expected, "DATA/sub/b.bin");
    // The second payload starts where the first ends: 17 + 5 = 22 (0x16).
    append(expected, hex({0x16, 0, 0, 0, 0x03, 0, 0, 0}));
    // Checks the expectation itself before the writer is judged by it, so a slip in the bytes
    // above shows up as such.
    ASSERT_EQ(expected.size(), 69u);
    EXPECT_EQ(writeArchive(ArchiveVersion::v1, "0", kTwoEntries), expected);
}

TEST(WriterBytes, Version1FirstEntryAloneIs42Bytes) {
    Bytes expected;
    append(expected, "KOB_v1.1");
    // With one payload the table starts at 17 + 5 = 22 (0x16) and holds 2 + 10 + 8 = 20 (0x14)
    // bytes.
    append(expected, hex({0x00, 0x16, 0, 0, 0, 0x14, 0, 0, 0}));
    append(expected, "hello");
    append(expected, hex({0x0A, 0}));
    append(expected, "DATA/a.txt");
    append(expected, hex({0x11, 0, 0, 0, 0x05, 0, 0, 0}));
    ASSERT_EQ(expected.size(), 42u);
    EXPECT_EQ(writeArchive(ArchiveVersion::v1, "0", {kTwoEntries[0]}), expected);
}

// A version 2 entry ends in three numbers, an offset and two sizes, which are equal here because
// method "0" stores the payload as it is. The table grows by 4 bytes an entry, to 24 + 28 = 52
// (0x34), and the archive to 77.
TEST(WriterBytes, Version2TwoEntriesIs77Bytes) {
    Bytes expected;
    append(expected, "KOB_v1.2");
    append(expected, hex({0x00, 0x19, 0, 0, 0, 0x34, 0, 0, 0}));
    append(expected, "hello");
    append(expected, hex({1, 2, 3}));
    append(expected, hex({0x0A, 0}));
    append(expected, "DATA/a.txt");
    append(expected, hex({0x11, 0, 0, 0, 0x05, 0, 0, 0, 0x05, 0, 0, 0}));
    ASSERT_EQ(expected.size(), 49u);  // the second entry starts here
    append(expected, hex({0x0E, 0}));
    append(expected, "DATA/sub/b.bin");
    append(expected, hex({0x16, 0, 0, 0, 0x03, 0, 0, 0, 0x03, 0, 0, 0}));
    ASSERT_EQ(expected.size(), 77u);
    EXPECT_EQ(writeArchive(ArchiveVersion::v2, "0", kTwoEntries), expected);
}

TEST(WriterBytes, Version3ChoosesMethodsAndScramblesNames) {
    const std::vector<Entry> entries = {{"DATA/readme.txt", bytesOf("hello")},
                                        {"DATA/blank.bin", Bytes(16, 0)},
                                        {"DATA/fx.vert", bytesOf("abb")}};
    const Bytes expected = test::version3Example();
    // The header takes 16 bytes and the table 3 * 15 + 15 + 14 + 12 = 86, which leaves 17 for
    // payloads that were 24 bytes before coding. The size thus holds only if something was coded.
    ASSERT_EQ(expected.size(), 119u);
    // Version 3 ignores the method string it is given.
    EXPECT_EQ(writeArchive(ArchiveVersion::v3, "21", entries), expected);
}

// Without entries the table offset is the header's own length: 17 in version 1, and 16 in version
// 3, which has no method length byte. Method "1" leaves no mark in the version 1 header, as
// recording it was not asked for.
TEST(WriterBytes, EmptyArchiveIsHeaderOnly) {
    Bytes v1 = writeArchive(ArchiveVersion::v1, "1", {});
    Bytes v3 = writeArchive(ArchiveVersion::v3, "1", {});
    Bytes expected1;
    append(expected1, "KOB_v1.1");
    append(expected1, hex({0, 17, 0, 0, 0, 0, 0, 0, 0}));
    Bytes expected3;
    append(expected3, "KOB_v1.3");
    append(expected3, hex({16, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(v1, expected1);
    EXPECT_EQ(v3, expected3);
}

TEST(WriterBytes, EmptyFileInEachVersion) {
    // An empty payload shares its offset with the entry after it.
    const std::vector<Entry> entries = {{"e", {}}, {"f", bytesOf("x")}};
    Bytes v1;
    append(v1, "KOB_v1.1");
    // The table starts at 17 + 3 = 20 and takes 2 * (2 + 1 + 8) = 22 bytes. The empty file stays
    // empty under method "1", while "x" grows to three bytes.
    append(v1, hex({0, 20, 0, 0, 0, 22, 0, 0, 0, 0, 1, 'x'}));  // "x" run-length coded
    append(v1, hex({1, 0, 'e', 17, 0, 0, 0, 0, 0, 0, 0}));
    append(v1, hex({1, 0, 'f', 17, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(writeArchive(ArchiveVersion::v1, "1", entries), v1);

    Bytes v2;
    append(v2, "KOB_v1.2");
    // Stored this time: the table starts at 17 + 1 = 18 and takes 2 * (2 + 1 + 12) = 30 bytes.
    append(v2, hex({0, 18, 0, 0, 0, 30, 0, 0, 0, 'x'}));
    append(v2, hex({1, 0, 'e', 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    append(v2, hex({1, 0, 'f', 17, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(writeArchive(ArchiveVersion::v2, "0", entries), v2);

    Bytes v3;
    append(v3, "KOB_v1.3");
    // The 16-byte header puts the single payload byte at 16 and the table at 17, with 2 * (1 + 2 +
    // 1 + 12) = 32 bytes.
    append(v3, hex({17, 0, 0, 0, 32, 0, 0, 0, 'x'}));
    // The leading zero is the entry's method byte; the name length follows in two bytes.
    append(v3, hex({0, 1, 0}));
    append(v3, scrambled("e", 0));
    append(v3, hex({16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    append(v3, hex({0, 1, 0}));
    // The second name is scrambled from key position 1, because the one-letter name before it used
    // position 0.
    append(v3, scrambled("f", 1));
    append(v3, hex({16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(writeArchive(ArchiveVersion::v3, "", entries), v3);
}

TEST(WriterBytes, RecordedMethodMovesTheTableFields) {
    // The last argument asks for the method to be recorded in the header.
    const Bytes archive = writeArchive(ArchiveVersion::v2, "12", {{"a", bytesOf("q")}}, true);
    Bytes header;
    append(header, "KOB_v1.2");
    // The length byte is followed by the method's characters, so the table offset moves from byte
    // 9 to byte 11 and the table size from 13 to 15.
    append(header, hex({2, '1', '2'}));
    // Guards the fixed positions read below, which all lie within a 19-byte header.
    ASSERT_GE(archive.size(), 19u);
    EXPECT_EQ(Bytes(archive.begin(), archive.begin() + 11), header);
    // tableOffset: the 19-byte header and the 9-byte payload "12" makes of "q"
    // (rank-prefix 01 00 00 00 00 71 00, then run-length 00 01 01 04 00 00 02 71 00).
    EXPECT_EQ(archive[11], 28);
    EXPECT_EQ(archive[15], 15);  // tableSize: 2 + 1 + 4 + 4 + 4
    // "0" is never recorded, even when asked.
    const Bytes stored = writeArchive(ArchiveVersion::v1, "0", {}, true);
    EXPECT_EQ(stored.size(), 17u);
    // Byte 8 is the method length; zero means that no method text follows.
    EXPECT_EQ(stored[8], 0);
}

TEST(WriterBytes, KeyStreamRunsAcrossNames) {
    // Only the names matter here. The records are made by hand and serialized without a writer, so
    // offset and sizes can be the same in all of them.
    const std::vector<EntryRecord> records = {{std::string(49, 'a'), "", 16, 0, 0},
                                              {std::string(59, 'b'), "", 16, 0, 0},
                                              {std::string(10, 'c'), "", 16, 0, 0},
                                              {std::string(259, 'd'), "", 16, 0, 0},
                                              {std::string(5, 'e'), "", 16, 0, 0}};
    // The key position moves on by each name's length and wraps at 91. It is 49 for the second
    // name, (49 + 59) % 91 = 17 for the third, 27 for the fourth and (27 + 259) % 91 = 13 for the
    // fifth. The other table bytes use up no key.
    const Bytes table = serializeTable(records, ArchiveVersion::v3);
    // Each entry: method byte, name length, name, three numbers.
    const std::size_t second = 1 + 2 + 49 + 12;
    const std::size_t third = second + 1 + 2 + 59 + 12;
    // The 3 skips the method byte and the name length, which are not scrambled.
    EXPECT_EQ(Bytes(table.begin() + second + 3, table.begin() + second + 3 + 59),
              scrambled(records[1].name, 49));
    EXPECT_EQ(Bytes(table.begin() + third + 3, table.begin() + third + 3 + 10),
              scrambled(records[2].name, 17));
    // The third name's last byte uses key position 26.
    EXPECT_EQ(table[third + 3 + 9], 'c' ^ format::kNameKey[26]);
    // The longest name goes round the key nearly three times, and the next goes on after it.
    const std::size_t fourth = third + 1 + 2 + 10 + 12;
    const std::size_t fifth = fourth + 1 + 2 + 259 + 12;
    EXPECT_EQ(Bytes(table.begin() + fourth + 3, table.begin() + fourth + 3 + 259),
              scrambled(records[3].name, 27));
    EXPECT_EQ(Bytes(table.begin() + fifth + 3, table.begin() + fifth + 3 + 5),
              scrambled(records[4].name, (27 + 259) % 91));
}

TEST(WriterBytes, NameOf259BytesIsWholeAnd260IsRefused) {
    const std::string longest(259, 'n');
    const Bytes archive = writeArchive(ArchiveVersion::v1, "0", {{longest, bytesOf("z")}});
    // Header, one payload byte, 2 + 4 + 4 bytes of table fields, and the name.
    EXPECT_EQ(archive.size(), 17u + 1 + 10 + 259);
    // The name begins after the 17-byte header, the payload byte and the 2-byte name length.
    EXPECT_EQ(std::string(archive.begin() + 20, archive.begin() + 20 + 259), longest);

    test::TempDir dir;
    ArchiveWriter writer;
    writer.openArchive(dir / "out.kob", "0", false, ArchiveVersion::v1);
    try {
        writer.addEntry(std::string(260, 'n'), bytesOf("z"));
        FAIL() << "a 260-byte name was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::limit);
    }
    // The refused entry left no trace: the writer goes on.
    writer.addEntry("ok", bytesOf("z"));
    writer.closeArchive();
    // Had the refused entry's payload byte stayed in the file, the size would be one more than
    // this.
    EXPECT_EQ(readFile(dir / "out.kob").size(), 17u + 1 + 10 + 2);
}

TEST(WriterBytes, SameTableWhateverTheBuild) {
    // A writer reused for a second archive starts afresh (key position, counters, records).
    test::TempDir dir;
    // The first name is 10 bytes long, so a key position carried over would scramble the second
    // archive's name from position 10 instead of 0.
    ArchiveWriter writer;
    writer.openArchive(dir / "one.kob", "", false, ArchiveVersion::v3);
    writer.addEntry("DATA/x.bin", bytesOf("abcdef"));
    writer.closeArchive();
    writer.openArchive(dir / "two.kob", "", false, ArchiveVersion::v3);
    writer.addEntry("DATA/y.bin", bytesOf("ghijkl"));
    writer.closeArchive();
    const Bytes second = readFile(dir / "two.kob");
    // A full comparison also catches a leftover record or a wrong payload offset, which a check of
    // the name alone would miss.
    EXPECT_EQ(second, writeArchive(ArchiveVersion::v3, "", {{"DATA/y.bin", bytesOf("ghijkl")}}));
}

}  // namespace
}  // namespace kob
