// ArchiveReader on archives that break the format: each rule a reader relies on, broken alone,
// is refused with its offset and what was expected; damaged payloads are refused by entry; and
// no mutation of a sound archive makes the reader crash or read out of bounds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/error.h"
#include "archive/format.h"
#include "archive/little_endian.h"
#include "codecs/codec_status.h"
#include "support/archive_bytes.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

using test::bytesOf;
using Bytes = std::vector<std::uint8_t>;

// Copies `more` onto the end of `out`. The two must be different vectors, because inserting a
// vector's own range into itself is undefined.
void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}
// Text goes through bytesOf first, so the magic, version and method strings join the same byte
// buffer as the payloads.
void append(Bytes& out, std::string_view text) {
    append(out, bytesOf(text));
}

// Overwrites four bytes in place, low byte first, and never grows the vector: the caller must make
// sure that at + 3 is inside it, as operator[] does not check. With `at` 9 and value 26, bytes 9
// to 12 become 1A 00 00 00.
void setLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An archive from its parts; the table fields say what the parts make unless overridden.
Bytes assemble(ArchiveVersion version, std::string_view headerMethod, const Bytes& data,
               const std::vector<EntryRecord>& records) {
    // The table is serialized before the header is written, because the header has to state its
    // size. Offsets and sizes in the records go in as the caller gives them, so the caller must
    // already know the header size: 17 for version 2 with no method text, 16 for version 3.
    const Bytes table = serializeTable(records, version);
    Bytes a;
    append(a, format::kMagic);
    append(a, format::versionText(version));
    // Versions 1 and 2 carry one method for the whole archive, as a length byte and its text.
    // Version 3 has neither, so its header is 4 + 4 + 8 = 16 bytes, and the method belongs to each
    // record.
    if (version != ArchiveVersion::v3) {
        a.push_back(static_cast<std::uint8_t>(headerMethod.size()));
        append(a, headerMethod);
    }
    // a.size() does not yet count the two 4-byte fields that close the header, hence the 8. In the
    // version 2 example the sum is 9 + 8 + 8 bytes of data = 25, where the table starts.
    putLe32(a, static_cast<std::uint32_t>(a.size() + 8 + data.size()));
    putLe32(a, static_cast<std::uint32_t>(table.size()));
    append(a, data);
    append(a, table);
    return a;
}

// The version 2 worked archive (docs/format.md §9.2): 77 bytes, table at 25, second entry at 49.
Bytes version2Example() {
    // An empty method text leaves a 17-byte header (4 + 4 + 1 + 0 + 8), so "hello" sits at 17 and
    // the three bytes after it at 22, right up to the table at 25.
    return assemble(ArchiveVersion::v2, "", bytesOf("hello\x01\x02\x03"),
                    {{"DATA/a.txt", "", 17, 5, 5}, {"DATA/sub/b.bin", "", 22, 3, 3}});
}

ReadOptions limitedTo(std::size_t maxEntrySize) {
    ReadOptions options;
    options.maxEntrySize = maxEntrySize;
    return options;
}

// Returns the Error that opening throws. If the archive opens after all, a failure is recorded and
// an Error with code io is returned, which also fails the caller's badArchive comparison and lets
// the remaining cases run. Exceptions of other types are not caught here.
Error openError(Bytes bytes) {
    try {
        ArchiveReader::fromBytes(std::move(bytes), "t.kob");
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "opened";
    return Error(ErrorCode::io, "", "");
}

// One broken rule. `rule` only labels a failure, `make` builds the bytes when the loop reaches the
// case, and `message` is the expected text without the 't.kob' prefix that the loop adds.
struct StructureCase {
    const char* rule;
    std::function<Bytes()> make;
    std::string message;
};

TEST(ReaderHostile, EachBrokenRuleIsReportedWithItsOffset) {
    const Bytes v2 = version2Example();
    // The cases patch fixed positions, so the layout must hold before they run: method length at
    // 8, table offset at 9, table size at 13, payloads at 17 and 22. In an entry a two-byte name
    // length and the name come first, then payload offset, stored size and original size in four
    // bytes each: at 37, 41 and 45 for entry 1, at 65, 69 and 73 for entry 2.
    ASSERT_EQ(v2.size(), 77u);
    // Turns an edit into a maker. Each call edits a fresh copy of the sound archive, so no case
    // sees another's damage.
    const auto changed = [v2](std::function<void(Bytes&)> change) {
        // Captured by value, because the returned lambda outlives the parameter `change`.
        return [v2, change] {
            Bytes b = v2;
            change(b);
            return b;
        };
    };
    // One edit is enough where it breaks one rule: a method length of 200 asks for a header of 8 +
    // 1 + 200 + 8 = 217 bytes in a 77-byte file. Where an edit would upset the table's end as
    // well, the case also adjusts the table fields, so that the intended message is the one
    // reported.
    const StructureCase cases[] = {
        {"short file", [] { return bytesOf("KOB"); },
         "the file is 3 bytes long, too short for an archive header"},
        {"magic", changed([](Bytes& b) {
             // These four bytes open a ZIP file. The last two are not printable, so the message
             // must show them as escapes.
             b[0] = 'P';
             b[1] = 'K';
             b[2] = 3;
             b[3] = 4;
         }),
         "offset 0: expected the magic \"KOB_\", found \"PK\\x03\\x04\""},
        {"version text", changed([](Bytes& b) { b[7] = '4'; }),
         "offset 4: expected the version text \"v1.1\", \"v1.2\" or \"v1.3\", found \"v1.4\""},
        {"header cut", [v2] { return Bytes(v2.begin(), v2.begin() + 12); },
         "the file is 12 bytes long, too short for a version 2 archive header (17 bytes)"},
        {"method text past the file", changed([](Bytes& b) { b[8] = 200; }),
         "offset 8: a recorded method string of 200 bytes makes the header 217 bytes long, but the "
         "file is 77 bytes long"},
        {"table end is not the file end", changed([](Bytes& b) { b.push_back(0); }),
         "offset 9: table offset 25 + table size 52 is 77, but the file is 78 bytes long"},
        {"table offset in the header", changed([](Bytes& b) {
             // 10 + 67 is still 77, the file size, so the table ends where it should and only its
             // start is wrong.
             setLe32(b, 9, 10);
             setLe32(b, 13, 67);
         }),
         "offset 9: table offset 10 lies inside the 17-byte header"},
        {"name past the table", changed([](Bytes& b) { b[25] = 200; }),
         "offset 27: entry 1 needs 200 bytes for its name, but the table ends at 77"},
        {"entry past the table", changed([](Bytes& b) {
             // The file shrinks to 76 bytes and the table size drops from 52 to 51 to match, as 25
             // + 51 = 76. Entry 2's numbers need 65 + 12 = 77, one byte more than is left.
             b.pop_back();
             setLe32(b, 13, 51);
         }),
         "offset 65: entry 2 needs 12 bytes for its offset and sizes, but the table ends at 76"},
        {"gap after the header", changed([](Bytes& b) { setLe32(b, 37, 18); }),
         "offset 37: entry 1 ('DATA/a.txt') has its payload at 18, expected 17, directly after the "
         "header"},
        {"overlapping payloads", changed([](Bytes& b) { setLe32(b, 65, 21); }),
         "offset 65: entry 2 ('DATA/sub/b.bin') has its payload at 21, expected 22, directly after "
         "the previous payload"},
        {"payload into the table", changed([](Bytes& b) { setLe32(b, 69, 4); }),
         "offset 69: entry 2 ('DATA/sub/b.bin') has a payload of 4 bytes at 22, which runs past "
         "the "
         "table at 25"},
        {"bytes no entry owns", changed([](Bytes& b) {
             // A stray byte goes in front of the table and the table offset follows to 26; 26 + 52
             // matches the new size of 78. The payloads still end at 25, so the byte there belongs
             // to no entry.
             b.insert(b.begin() + 25, 0);
             setLe32(b, 9, 26);
         }),
         "offset 9: table offset 26, expected 25, directly after the last payload"},
        {"original size of 2 GiB", changed([](Bytes& b) { setLe32(b, 45, 0x80000000u); }),
         "offset 45: entry 1 ('DATA/a.txt') has an original size of 2147483648 bytes; an entry is "
         "below 2 GiB"},
        {"version 3 method text past the table",
         [] {
             // With a 16-byte header and two bytes of data the table starts at 18. A version 3
             // entry opens with its method length, so byte 18 is that length, and 255 bytes of
             // text from 19 would run far past the end at 34.
             Bytes b = assemble(ArchiveVersion::v3, "", bytesOf("hi"), {{"a", "", 16, 2, 2}});
             b[18] = 255;
             return b;
         },
         "offset 19: entry 1 needs 255 bytes for its method text, but the table ends at 34"},
        {"payloads but no entries",
         [] { return assemble(ArchiveVersion::v3, "", bytesOf("x"), {}); },
         "offset 8: table offset 17, expected 16, directly after the header (the table is empty)"},
    };
    for (const StructureCase& c : cases) {
        const Error e = openError(c.make());
        EXPECT_EQ(e.code(), ErrorCode::badArchive) << c.rule;
        EXPECT_EQ(e.what(), "'t.kob': " + c.message) << c.rule;
        // A fault in the structure has the archive as its subject; a damaged payload, in the next
        // test, has the entry.
        EXPECT_EQ(e.subject(), "t.kob") << c.rule;
    }
}

// One entry whose payload does not agree with its method or original size. The stored size is
// taken from the payload itself, so the archive's structure holds and the refusal has to come from
// reading the entry. `cause` is the end of the message, after the prefix that the loop builds.
struct EntryCase {
    const char* fault;
    // An empty method means stored; messages show it as "0".
    std::string method;
    Bytes payload;
    std::uint32_t originalSize;
    std::string cause;
};

TEST(ReaderHostile, DamagedPayloadsAreRefusedByEntry) {
    // A run-length packet is a count byte and a value byte. {0x10, 0x00} gives 16 bytes, one more
    // than the 15 recorded; {0x05, 0x00, 0x10} gives 5 and then has a count with no value. The
    // last rank-prefix stream is the whole "abb", 3 bytes against a recorded 2.
    const EntryCase cases[] = {
        {"stored size differs", "", bytesOf("hello"), 6,
         "is stored in 5 bytes, but its original size is 6 bytes"},
        {"run-length stream too short for its size",
         "1",
         {0x10},
         16,
         "its run-length stream of 1 byte cannot decode to its original size of 16 bytes"},
        {"run-length packet cut",
         "1",
         {0x05, 0x00, 0x10},
         16,
         std::string("run-length decoding failed: ") + describe(CodecStatus::truncated)},
        {"run-length stream decodes longer",
         "1",
         {0x10, 0x00},
         15,
         "run-length stream does not decode to its original size of 15 bytes"},
        // "abb" with T cut from 4 to 2 bits: one code. Given the length, the decoder would have
        // zero-filled the rest and passed it.
        {"rank-prefix stream ends early",
         "2",
         {0x02, 0, 0, 0, 0x01, 0x62, 0x61, 0x01},
         3,
         "decodes to 1 byte, but its original size is 3 bytes"},
        {"rank-prefix stream decodes longer",
         "2",
         {0x04, 0, 0, 0, 0x01, 0x62, 0x61, 0x01},
         2,
         "rank-prefix stream does not decode to its original size of 2 bytes"},
    };
    for (const EntryCase& c : cases) {
        const Bytes archive =
            assemble(ArchiveVersion::v3, "", c.payload,
                     {{"DATA/x", c.method, 16, static_cast<std::uint32_t>(c.payload.size()),
                       c.originalSize}});
        // Opening stays outside the try: these archives must open, and an Error here would end the
        // test.
        const ArchiveReader reader = ArchiveReader::fromBytes(archive, "t.kob");
        try {
            reader.read("DATA/x");
            ADD_FAILURE() << c.fault << ": read";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::corruptEntry) << c.fault;
            EXPECT_EQ(e.subject(), "DATA/x") << c.fault;
            // Messages use the singular for one byte, which the one-byte run-length stream
            // reaches.
            const std::string stored =
                std::to_string(c.payload.size()) + (c.payload.size() == 1 ? " byte" : " bytes");
            EXPECT_EQ(e.what(), "'t.kob': 'DATA/x' (" + stored + " at 16, method \"" +
                                    (c.method.empty() ? "0" : c.method) + "\"): " + c.cause)
                << c.fault;
        }
    }
}

TEST(ReaderHostile, DecodingStaysWithinTheLimit) {
    // 40 run packets of 255 bytes: 10200 bytes from 80, in a version 1 archive that has no
    // original size to hold them to.
    Bytes payload;
    for (int i = 0; i < 40; ++i) append(payload, Bytes{0xFF, 0x41});
    // The payload offset is 18 because the header holds one byte of method text: 8 + 1 + 1 + 8.
    const Bytes v1 = assemble(ArchiveVersion::v1, "1", payload, {{"DATA/bomb", "", 18, 80, 0}});
    // Reading under the default options shows that the payload itself is sound, so the refusal
    // below comes from the limit alone.
    EXPECT_EQ(ArchiveReader::fromBytes(v1, "t.kob").read("DATA/bomb").size(), 10200u);
    try {
        // 39 packets give 9945 bytes, which still fits; the 40th would bring 10200 and cross the
        // limit.
        ArchiveReader::fromBytes(v1, "t.kob", limitedTo(10000)).read("DATA/bomb");
        ADD_FAILURE() << "read";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(),
                  std::string("'t.kob': 'DATA/bomb' (80 bytes at 18, method \"1\"): run-length "
                              "decoding gives more than the limit of 10000 bytes"));
    }
    // An original size beyond the limit is refused before anything is decoded.
    const Bytes v2 = assemble(ArchiveVersion::v2, "1", payload, {{"DATA/bomb", "", 18, 80, 10200}});
    try {
        // The recorded size agrees with what the payload decodes to, so the limit is the only
        // ground for refusing it.
        ArchiveReader::fromBytes(v2, "t.kob", limitedTo(10000)).read("DATA/bomb");
        ADD_FAILURE() << "read";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::corruptEntry);
        EXPECT_NE(std::string(e.what()).find(
                      "its original size of 10200 bytes exceeds the limit of 10000 bytes"),
                  std::string::npos)
            << e.what();
    }
}

// The limit is on the entry: a step before the last may give more than the entry itself (a
// rank-prefix stream of many distinct values, a run-length stream of bytes without runs), and
// an entry of exactly the limit still reads. One byte less refuses it, naming the limit.
TEST(ReaderHostile, TheLimitHoldsTheEntryNotTheStepsBeforeIt) {
    Bytes distinct;
    for (int i = 0; i < 64; ++i) distinct.push_back(static_cast<std::uint8_t>(i));
    for (const ArchiveVersion version : {ArchiveVersion::v1, ArchiveVersion::v2}) {
        // Both orders of the run-length and rank-prefix steps are tried, so each of them is once
        // the step before the last.
        for (const std::string method : {"12", "21"}) {
            const Bytes bytes = test::writeArchive(version, method, {{"DATA/d", distinct}}, true);
            const std::string label = method + " v" + std::to_string(static_cast<int>(version));
            // Reduces a read to one string: "read" for the right bytes, "other bytes" for wrong
            // ones, or the text of the Error.
            const auto outcome = [&](std::size_t limit) -> std::string {
                try {
                    const ArchiveReader reader =
                        ArchiveReader::fromBytes(bytes, "t.kob", limitedTo(limit));
                    return reader.read("DATA/d") == distinct ? "read" : "other bytes";
                } catch (const Error& e) {
                    return e.what();
                }
            };
            EXPECT_EQ(outcome(64), "read") << label;
            // Version 1 records no original size, so the limit is only met while decoding; version
            // 2 is refused on the recorded 64.
            const std::string cause = version == ArchiveVersion::v1
                                          ? "gives more than the limit of 63 bytes"
                                          : "its original size of 64 bytes exceeds the limit of "
                                            "63 bytes";
            EXPECT_NE(outcome(63).find(cause), std::string::npos) << label << ": " << outcome(63);
        }
    }
}

// Opens, lists and reads every entry; only Error may come out.
void readEverything(const Bytes& bytes) {
    // The inner tries keep one refusal from hiding the steps after it: a failed determineMethod
    // still lets the entries be read, and a damaged entry still lets the next one be read.
    // Anything that is not an Error passes through to the caller's EXPECT_NO_THROW.
    try {
        // A mutated size field can claim far more than the seed holds; the 1 MiB limit caps what a
        // read may give for it.
        ArchiveReader reader = ArchiveReader::fromBytes(bytes, "m.kob", limitedTo(1 << 20));
        try {
            reader.determineMethod();
        } catch (const Error&) {
        }
        for (const EntryView e : reader.entries()) {
            try {
                reader.read(e);
            } catch (const Error&) {
            }
        }
    } catch (const Error&) {
    }
}

TEST(ReaderHostile, NoMutationOfASoundArchiveEscapesAsAnythingButError) {
    test::TempDir dir;
    std::vector<Bytes> seeds = {version2Example()};
    for (const auto& [version, method] : std::vector<std::pair<ArchiveVersion, std::string>>{
             {ArchiveVersion::v1, "21"}, {ArchiveVersion::v2, "12"}, {ArchiveVersion::v3, ""}}) {
        ArchiveWriter writer;
        writer.openArchive(dir / "seed.kob", method, true, version);
        writer.addEntry("DATA/a.xml", bytesOf("<a><b>text</b><b>text</b></a>"));
        writer.addEntry("DATA/runs", bytesOf("aaaaaaaaaaaabbbbbbbbbbbbbbbbbbc"));
        writer.addEntry("DATA/e", {});
        writer.closeArchive();
        // Read only after closeArchive, and before the next round, which writes to the same path.
        seeds.push_back(test::readFile(dir / "seed.kob"));
    }
    for (const Bytes& seed : seeds) {
        for (std::size_t i = 0; i < seed.size(); ++i) {
            // The lowest bit, the highest bit and all bits: a byte of 10 becomes 11, 138 or 245,
            // so fields are tried both slightly and far off.
            for (const int flip : {0x01, 0x80, 0xFF}) {
                Bytes mutated = seed;
                mutated[i] ^= static_cast<std::uint8_t>(flip);
                EXPECT_NO_THROW(readEverything(mutated)) << "byte " << i;
            }
            // Keeps the first i bytes, from an empty file up to one byte short of the whole.
            EXPECT_NO_THROW(readEverything(Bytes(seed.begin(), seed.begin() + i)))
                << "cut at " << i;
        }
    }
}

}  // namespace
}  // namespace kob
