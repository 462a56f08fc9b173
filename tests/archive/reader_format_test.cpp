// ArchiveReader on sound archives: the worked archives of docs/format.md §9, edge cases of the
// layout, undoing every method string, and how the method string of versions 1 and 2 is found.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/error.h"
#include "archive/format.h"
#include "archive/little_endian.h"
#include "platform/system_error.h"
#include "support/archive_bytes.h"
#include "support/system_text.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

using test::append;
using test::Bytes;
using test::bytesOf;
using test::hex;
using test::readFile;
using test::scrambled;
using test::version3Example;

// Builds archives in memory, byte by byte or with the writer, opens them through readerOf and
// compares what the reader reports and decodes with known values. Archives laid out by hand pin
// the format itself, while those from writeArchive show that writer and reader agree. For versions
// 1 and 2 the tests follow the method string from its source (given, recorded or guessed) to the
// bytes that read returns. Expected failures go through errorOf, which hands back the Error so
// that its code and text can be checked.
Error errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e;
    }
    // The failure is recorded without ending the test, as a function that returns a value cannot
    // use the fatal macros. The blank Error lets the caller's comparison go on.
    ADD_FAILURE() << "no Error thrown";
    return Error(ErrorCode::io, "", "");
}

using test::Entry;
using test::writeArchive;

ArchiveReader readerOf(Bytes bytes, ReadOptions options = {}) {
    // The display name t.kob is what the expected error texts below quote.
    return ArchiveReader::fromBytes(std::move(bytes), "t.kob", std::move(options));
}

// The version 1 or 2 worked archive (docs/format.md §9.1, §9.2): "hello" and 01 02 03, stored.
Bytes twoEntryExample(ArchiveVersion version) {
    const bool v2 = version == ArchiveVersion::v2;
    Bytes a;
    append(a, v2 ? "KOB_v1.2" : "KOB_v1.1");
    // The header is 17 bytes: 8 of signature, 1 for the empty method string, 4 for the table
    // offset and 4 for the table size. The payloads take 5 and 3 more, so the table starts at 25
    // (0x19). Its two records take 20 and 24 bytes, 44 (0x2C) in all; version 2 adds 4 to each for
    // the original size, which makes 52 (0x34).
    append(a, hex({0x00, 0x19, 0, 0, 0, v2 ? 0x34 : 0x2C, 0, 0, 0}));
    append(a, "hello");
    append(a, hex({1, 2, 3}));
    append(a, hex({0x0A, 0}));
    append(a, "DATA/a.txt");
    append(a, hex({0x11, 0, 0, 0, 0x05, 0, 0, 0}));
    if (v2) append(a, hex({0x05, 0, 0, 0}));
    append(a, hex({0x0E, 0}));
    append(a, "DATA/sub/b.bin");
    // The second payload follows the first without a gap: 17 + 5 = 22 (0x16).
    append(a, hex({0x16, 0, 0, 0, 0x03, 0, 0, 0}));
    if (v2) append(a, hex({0x03, 0, 0, 0}));
    return a;
}

TEST(ReaderFormat, Version3WorkedExample) {
    const ArchiveReader reader = readerOf(version3Example());
    EXPECT_EQ(reader.version(), ArchiveVersion::v3);
    EXPECT_EQ(reader.methodSource(), MethodSource::perEntry);
    EXPECT_EQ(reader.headerSize(), 16u);
    EXPECT_EQ(reader.tableOffset(), 31u);
    // The numbers are offset, stored size and original size. The payloads lie end to end from 16,
    // and 16 + 5 + 2 + 8 = 31 is the table offset checked above.
    const std::vector<EntryView> expected = {{"DATA/readme.txt", "", 16, 5, 5},
                                             {"DATA/blank.bin", "1", 21, 2, 16},
                                             {"DATA/fx.vert", "2", 23, 8, 3}};
    EXPECT_EQ(std::vector<EntryView>(reader.entries().begin(), reader.entries().end()), expected);
    // The entry's own method text is empty, which in version 3 means stored.
    EXPECT_EQ(reader.methodOf(reader.entries()[0]), "0");
    EXPECT_EQ(reader.read("DATA/readme.txt"), bytesOf("hello"));
    EXPECT_EQ(reader.read("DATA/blank.bin"), Bytes(16, 0));
    EXPECT_EQ(reader.read("DATA/fx.vert"), bytesOf("abb"));
}

TEST(ReaderFormat, Version1And2WorkedExamples) {
    const ArchiveReader v1 = readerOf(twoEntryExample(ArchiveVersion::v1), {.method = "0"});
    EXPECT_EQ(v1.version(), ArchiveVersion::v1);
    EXPECT_FALSE(v1.hasOriginalSizes());
    EXPECT_EQ(v1.methodSource(), MethodSource::given);
    // The last 0 stands for an original size that version 1 does not record; the payload itself is
    // 3 bytes long.
    EXPECT_EQ(v1.entries()[1], (EntryView{"DATA/sub/b.bin", "", 22, 3, 0}));
    EXPECT_EQ(v1.read("DATA/a.txt"), bytesOf("hello"));

    // Not const, because determineMethod changes the reader: the source goes from unknown to
    // guessed.
    ArchiveReader v2 = readerOf(twoEntryExample(ArchiveVersion::v2));
    EXPECT_EQ(v2.methodSource(), MethodSource::unknown);
    EXPECT_EQ(v2.entries()[0], (EntryView{"DATA/a.txt", "", 17, 5, 5}));
    v2.determineMethod();
    EXPECT_EQ(v2.methodSource(), MethodSource::guessed);
    EXPECT_EQ(v2.archiveMethod(), "0");
    EXPECT_EQ(v2.read("DATA/sub/b.bin"), hex({1, 2, 3}));
}

TEST(ReaderFormat, EmptyArchivesAreTheirHeaderAlone) {
    for (const auto version : {ArchiveVersion::v1, ArchiveVersion::v2, ArchiveVersion::v3}) {
        const Bytes bytes = writeArchive(version, "1", {});
        const ArchiveReader reader = readerOf(bytes);
        EXPECT_TRUE(reader.entries().empty());
        // Versions 1 and 2 have one byte more for the length of the method string, 0 here since
        // writeArchive was not asked to record it. Version 3 has no such field.
        EXPECT_EQ(reader.fileSize(), version == ArchiveVersion::v3 ? 16u : 17u);
        EXPECT_EQ(reader.tableOffset(), reader.fileSize());
    }
}

TEST(ReaderFormat, Version3NamesAcrossTheKeyEndAndWithZeroBytes) {
    // 49 + 59 + 10 name bytes: the third name starts at key position 17 after wrapping. A name
    // that starts like the key scrambles to zero bytes and must still be read by its length.
    const std::string keyLike = std::string(format::kNameKey.substr(0, 4)) + "/x";
    const std::vector<Entry> entries = {{std::string(49, 'a'), bytesOf("1")},
                                        {std::string(59, 'b'), {}},
                                        {std::string(10, 'c'), bytesOf("333")},
                                        {"DATA/" + std::string(200, 'd'), bytesOf("long")}};
    const Bytes bytes = writeArchive(ArchiveVersion::v3, "", entries);
    const ArchiveReader reader = readerOf(bytes);
    ASSERT_EQ(reader.entries().size(), entries.size());
    for (const Entry& e : entries) EXPECT_EQ(reader.read(e.name), e.bytes) << e.name.substr(0, 8);

    Bytes zeros;
    append(zeros, "KOB_v1.3");
    // The table size 0x15 is 21: one zero byte for the empty method text, 2 for the name length, 6
    // for the name and 12 for the offset and the two sizes. The name therefore starts at 16 + 3 =
    // 19.
    append(zeros, hex({16, 0, 0, 0, 0x15, 0, 0, 0, 0, 6, 0}));
    append(zeros, scrambled(keyLike, 0));
    append(zeros, hex({16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Makes sure that the archive holds the case meant: a name whose first scrambled byte is zero.
    // Without it the test could pass on an ordinary name.
    ASSERT_EQ(zeros[19], 0);
    EXPECT_EQ(readerOf(zeros).entries()[0].name, keyLike);
}

TEST(ReaderFormat, RecordedMethodMovesTheTableAndAGivenOneWins) {
    const std::vector<Entry> entries = {{"DATA/a.txt", bytesOf("aaaaaaaabbbbbbbbcd")},
                                        {"DATA/e", {}}};
    // Version 3 is left out because its methods are recorded per entry and not in the header.
    for (const auto version : {ArchiveVersion::v1, ArchiveVersion::v2}) {
        Bytes bytes = writeArchive(version, "12", entries, true);
        const ArchiveReader reader = readerOf(bytes);
        // 17 bytes and the two characters of "12". The table offset and the entry offsets must all
        // allow for them.
        EXPECT_EQ(reader.headerSize(), 19u);
        EXPECT_EQ(reader.methodSource(), MethodSource::recorded);
        EXPECT_EQ(reader.archiveMethod(), "12");
        for (const Entry& e : entries) EXPECT_EQ(reader.read(e.name), e.bytes);

        // A header that records the wrong method string: the one given is used.
        bytes[9] = '2';
        // Byte 8 holds the length of the method string, so bytes 9 and 10 are its characters: "12"
        // becomes "21" and no offset moves.
        bytes[10] = '1';
        const ArchiveReader given = readerOf(bytes, {.method = "12"});
        EXPECT_EQ(given.methodSource(), MethodSource::given);
        EXPECT_EQ(given.archiveMethod(), "12");
        // The recorded string stays available although it is not used, so a caller can tell that
        // the two disagree.
        EXPECT_EQ(given.recordedMethod(), "21");
        for (const Entry& e : entries) EXPECT_EQ(given.read(e.name), e.bytes);
    }
}

// Text, runs, every byte value and an empty file: each method string must give them back.
std::vector<Entry> variedEntries() {
    Bytes all;
    for (int round = 0; round < 3; ++round) {
        for (int v = 0; v < 256; ++v) all.push_back(static_cast<std::uint8_t>(v));
    }
    // 700 equal bytes, then 300 zeros, then a short tail: long runs directly followed by bytes
    // that do not repeat.
    Bytes runs(700, 'x');
    runs.insert(runs.end(), 300, 0);
    append(runs, "tail");
    // The order matters: the guessing test takes DATA/all.bin as entries[2].
    return {{"DATA/readme.txt",
             bytesOf("The quick brown fox jumps over the lazy dog, twice: the quick brown fox.")},
            {"DATA/runs.bin", runs},
            {"DATA/all.bin", all},
            {"DATA/empty", {}},
            {"DATA/shaders/fx.vert", bytesOf("void main() { gl_Position = vec4(0.0); }\n")}};
}

TEST(ReaderFormat, EveryMethodStringReadsBack) {
    const std::vector<Entry> entries = variedEntries();
    // Beyond the five strings that a guess tries, these include the empty string, one that codes
    // nothing, and strings that repeat a step, which must be undone in reverse order.
    for (const std::string method :
         {"0", "1", "2", "12", "21", "", "00", "3", "112", "1212", "21121"}) {
        for (const auto version : {ArchiveVersion::v1, ArchiveVersion::v2, ArchiveVersion::v3}) {
            SCOPED_TRACE("method \"" + method + "\", version " +
                         std::to_string(static_cast<int>(version)));
            // The string is given because the header does not record it, and a version 1 archive
            // could not be read otherwise.
            const ArchiveReader reader =
                readerOf(writeArchive(version, method, entries), {.method = method});
            ASSERT_EQ(reader.entries().size(), entries.size());
            for (const Entry& e : entries) EXPECT_EQ(reader.read(e.name), e.bytes) << e.name;
        }
    }
}

TEST(ReaderFormat, Version2GuessFindsEachCandidate) {
    const std::vector<Entry> entries = variedEntries();
    // These are the candidates that a guess tries. The contents must be varied enough that no
    // wrong candidate also decodes them to their original sizes.
    for (const std::string method : {"0", "1", "2", "12", "21"}) {
        ArchiveReader reader = readerOf(writeArchive(ArchiveVersion::v2, method, entries));
        reader.determineMethod();
        EXPECT_EQ(reader.archiveMethod(), method);
        EXPECT_EQ(reader.read("DATA/all.bin"), entries[2].bytes);
    }
    // Texts that store the bytes unchanged are found as "0", which gives the same bytes.
    for (const std::string method : {"", "00", "3"}) {
        ArchiveReader reader = readerOf(writeArchive(ArchiveVersion::v2, method, entries));
        reader.determineMethod();
        EXPECT_EQ(reader.archiveMethod(), "0");
    }
}

TEST(ReaderFormat, Version2GuessRefusesWhenNoneOrTwoFit) {
    // 02 41 is "02 41" stored and "41 41" run-length coded: two fitting readings that differ.
    const auto v2 = [](const Bytes& payload, std::uint32_t originalSize) {
        // The payload starts at 17, right behind a header without a method string, and
        // originalSize can be set to a value that the payload does not bear out.
        const std::vector<EntryRecord> records = {
            {"DATA/x", "", 17, static_cast<std::uint32_t>(payload.size()), originalSize}};
        const Bytes table = serializeTable(records, ArchiveVersion::v2);
        Bytes a;
        append(a, "KOB_v1.2");
        a.push_back(0);
        putLe32(a, static_cast<std::uint32_t>(17 + payload.size()));
        putLe32(a, static_cast<std::uint32_t>(table.size()));
        append(a, payload);
        append(a, table);
        return a;
    };
    // Both readings are 2 bytes long, the recorded original size, so size alone cannot decide
    // between them.
    ArchiveReader twoFit = readerOf(v2(hex({0x02, 0x41}), 2));
    EXPECT_EQ(errorOf([&] { twoFit.determineMethod(); }).what(),
              std::string("'t.kob': the method strings \"0\" and \"1\" each decode 1 entry to the "
                          "original size, to different bytes; give the method string that it was "
                          "packed with"));
    // A refused guess leaves the reader as it was, with no candidate half adopted.
    EXPECT_EQ(twoFit.methodSource(), MethodSource::unknown);

    // Stored, the payload gives 5 bytes, not 99, and the other candidates do not reach 99 either.
    ArchiveReader noneFit = readerOf(v2(bytesOf("hello"), 99));
    const Error none = errorOf([&] { noneFit.determineMethod(); });
    EXPECT_EQ(none.code(), ErrorCode::unknownMethod);
    EXPECT_EQ(none.what(),
              std::string("'t.kob': none of the method strings \"0\", \"1\", \"2\", \"12\" and "
                          "\"21\" decodes any entry to its original size; give the "
                          "method string that it was packed with"));

    // Entries that are all empty read the same under "0" and "1": no reason to refuse.
    ArchiveReader empty = readerOf(writeArchive(ArchiveVersion::v2, "1", {{"a", {}}, {"b", {}}}));
    empty.determineMethod();
    // Packed with "1", yet found as "0": the answer is a string that gives the right bytes, not
    // necessarily the one used.
    EXPECT_EQ(empty.archiveMethod(), "0");
}

// An entry over the entry limit decodes under no method string and tells nothing about them;
// when every entry is over it, the limit is the reason the guess fails, not the archive.
TEST(ReaderFormat, Version2GuessLeavesOutEntriesOverTheLimit) {
    const Bytes bytes = writeArchive(
        ArchiveVersion::v2, "1", {{"DATA/big", Bytes(300, 'a')}, {"DATA/small", bytesOf("bbbc")}});
    ReadOptions between;
    // DATA/big, with 300 bytes, is over the limit and left out; DATA/small, with 4, is enough to
    // settle on "1".
    between.maxEntrySize = 100;
    ArchiveReader some = readerOf(bytes, between);
    some.determineMethod();
    EXPECT_EQ(some.archiveMethod(), "1");

    ReadOptions below;
    // Now 300 and 4 are both over the limit, so no entry is left to try.
    below.maxEntrySize = 1;
    ArchiveReader none = readerOf(bytes, below);
    const Error e = errorOf([&] { none.determineMethod(); });
    EXPECT_EQ(e.code(), ErrorCode::unknownMethod);
    EXPECT_EQ(e.what(), std::string("'t.kob': every entry's original size exceeds the limit of 1 "
                                    "byte, so none can be tried against the method strings \"0\", "
                                    "\"1\", \"2\", \"12\" and \"21\"; give the method string "
                                    "that it was packed with"));
}

TEST(ReaderFormat, Version1NeedsItsMethodString) {
    ArchiveReader reader = readerOf(twoEntryExample(ArchiveVersion::v1));
    const char* expected =
        "'t.kob' is a version 1 archive whose header records no method string; give the method "
        "string that it was packed with";
    EXPECT_EQ(errorOf([&] { reader.read("DATA/a.txt"); }).what(), std::string(expected));
    // Guessing compares decoded sizes with the original sizes, which version 1 lacks, so it ends
    // in the same message as a read.
    const Error e = errorOf([&] { reader.determineMethod(); });
    EXPECT_EQ(e.code(), ErrorCode::unknownMethod);
    EXPECT_EQ(e.what(), std::string(expected));
    // Listing needs no method.
    EXPECT_EQ(reader.entries().size(), 2u);
}

TEST(ReaderFormat, OneEntryReadsWithoutTheOthers) {
    // The second payload is damaged; the first and third still read, and names are indexed.
    Bytes a = version3Example();
    a[21] = 0x00;  // the run-length stream 10 00 becomes a literal packet of no bytes
    // Opening succeeds because it does not decode the payloads; the damage shows only when that
    // entry is read.
    const ArchiveReader reader = readerOf(a);
    EXPECT_EQ(reader.read("DATA/readme.txt"), bytesOf("hello"));
    EXPECT_EQ(reader.read("DATA/fx.vert"), bytesOf("abb"));
    EXPECT_EQ(errorOf([&] { reader.read("DATA/blank.bin"); }).code(), ErrorCode::corruptEntry);
    // A lookup reports an absent name as an empty result, while a read of the same name throws.
    EXPECT_EQ(reader.find("DATA/nope"), std::nullopt);
    const Error missing = errorOf([&] { reader.read("DATA/nope"); });
    EXPECT_EQ(missing.code(), ErrorCode::notFound);
    EXPECT_EQ(missing.what(), std::string("'t.kob': no entry named 'DATA/nope'"));
}

TEST(ReaderFormat, ANameHeldTwiceFindsTheFirst) {
    std::vector<Entry> entries;
    // The names run down from DATA/39 to DATA/0, so table order is not sorted order and a lookup
    // cannot rely on it.
    for (int i = 0; i < 40; ++i) entries.push_back({"DATA/" + std::to_string(39 - i), {'x'}});
    entries.push_back({"DATA/dup", bytesOf("last")});
    // Inserted after the other duplicate was added, but in front of it in the table: "first" is at
    // index 7 and "last" moves to 41.
    entries.insert(entries.begin() + 7, {"DATA/dup", bytesOf("first")});
    const ArchiveReader reader =
        readerOf(writeArchive(ArchiveVersion::v2, "0", entries), {.method = "0"});
    EXPECT_EQ(reader.read("DATA/dup"), bytesOf("first"));
    // The offset shows which of the two records was found, apart from what its payload holds.
    EXPECT_EQ(reader.find("DATA/dup")->offset, reader.entries()[7].offset);
    EXPECT_EQ(reader.read("DATA/0"), bytesOf("x"));
}

TEST(ReaderFormat, ReadsFromAFile) {
    test::TempDir dir;
    test::writeFile(dir / "x.kob", version3Example());
    const ArchiveReader reader = ArchiveReader::open(dir / "x.kob");
    // A reader opened from a file is named by the full path as given, and its messages carry that
    // name.
    EXPECT_EQ(reader.displayName(), (dir / "x.kob").string());
    EXPECT_EQ(reader.read("DATA/blank.bin"), Bytes(16, 0));

    const Error missing = errorOf([&] { ArchiveReader::open(dir / "none.kob"); });
    EXPECT_EQ(missing.code(), ErrorCode::notFound);
    EXPECT_EQ(missing.what(),
              "cannot open archive '" + (dir / "none.kob").string() + "': " + test::notFoundText());
    // A folder is reported as a failed read, not a failed open, with the system's own text for the
    // cause.
    EXPECT_EQ(errorOf([&] { ArchiveReader::open(dir.path()); }).what(),
              "cannot read archive '" + dir.path().string() + "': " +
                  platform::errorText(platform::errorNumber(platform::Condition::isAFolder)));
}

}  // namespace
}  // namespace kob
