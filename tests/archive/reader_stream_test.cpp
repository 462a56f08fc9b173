// ArchiveReader::readTo and method guessing on damaged archives: large entries stream to the
// sink in bounded pieces and give what read gives, or fail in its words; decompression bombs
// are refused by the entry limit; a damaged version 2 entry does not hide the archive's method.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/error.h"
#include "archive/little_endian.h"
#include "codecs/rle.h"
#include "support/archive_bytes.h"

namespace kob {
namespace {

using test::append;
using test::Bytes;
using test::bytesOf;
using test::Entry;
using test::writeArchive;

// Records how the bytes arrive as well as what they are: the number of writes, the largest single
// write and the total. With `keep` off the bytes are dropped but still counted, so a large stream
// can be measured without being held.
class PieceSink final : public ByteSink {
  public:
    void write(std::span<const std::uint8_t> bytes) override {
        ++calls;
        largest = std::max(largest, bytes.size());
        received += bytes.size();
        if (keep) all.insert(all.end(), bytes.begin(), bytes.end());
    }
    bool keep = true;
    Bytes all;
    std::size_t calls = 0;
    std::size_t largest = 0;
    std::uint64_t received = 0;
};

// A sink that wants no bytes, as verify's is without a source folder: small entries are then
// checked without being decoded into bytes.
class DroppingSink final : public ByteSink {
  public:
    // The count exists to show that nothing came: the test that uses this sink expects it to stay
    // at 0.
    void write(std::span<const std::uint8_t> bytes) override { received += bytes.size(); }
    bool wantsBytes() const noexcept override { return false; }
    std::uint64_t received = 0;
};

// Turns the outcome into a string, so that one comparison covers both success and failure. Only
// Error is caught; another exception type goes through and fails the test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// An archive from its parts, the table fields computed.
Bytes assemble(ArchiveVersion version, const Bytes& data, const std::vector<EntryRecord>& records) {
    const Bytes table = serializeTable(records, version);
    Bytes a;
    append(a, format::kMagic);
    append(a, format::versionText(version));
    // A zero length stands for no recorded method in versions 1 and 2, which makes their header 17
    // bytes long. Version 3 has no such byte, so its payloads start at 16.
    if (version != ArchiveVersion::v3) a.push_back(0);
    putLe32(a, static_cast<std::uint32_t>(a.size() + 8 + data.size()));
    putLe32(a, static_cast<std::uint32_t>(table.size()));
    append(a, data);
    append(a, table);
    return a;
}

// Three rounds of run-length coding over runs of FF: about a kilobyte that decodes to
// 2,147,483,520 bytes, 8,421,504 run packets FF FF.
constexpr std::uint32_t kBombSize = 2147483520u;
Bytes bombPayload() {
    // Starts from what the first round would give, so the 2 GiB of FF are never built. These
    // 16,843,008 bytes are all FF again, so the next round makes about 132,000 bytes, nearly all
    // FF, and the last one about a thousand.
    Bytes level = Bytes(2 * 8421504, 0xFF);
    for (int round = 0; round < 2; ++round) {
        Bytes next;
        rleEncode(level, next);
        level.swap(next);
    }
    return level;
}

// Two entries of several MiB, one that is nothing but a long run and one of repeated text, next to
// a small and an empty one, so that one archive covers both ends of the size range.
std::vector<Entry> largeEntries() {
    Bytes text;
    while (text.size() < (std::size_t{6} << 20)) append(text, "<item name=\"x\">value</item>\n");
    return {{"DATA/zeros.bin", Bytes(std::size_t{9} << 20, 0)},
            {"DATA/big.xml", text},
            {"DATA/small.txt", bytesOf("small")},
            {"DATA/empty", {}}};
}

TEST(ReaderStream, LargeEntriesStreamInBoundedPiecesAndMatchRead) {
    const std::vector<Entry> entries = largeEntries();
    for (const auto& [version, method] : std::vector<std::pair<ArchiveVersion, std::string>>{
             {ArchiveVersion::v3, ""}, {ArchiveVersion::v2, "12"}, {ArchiveVersion::v1, "21"}}) {
        SCOPED_TRACE(method);
        ReadOptions options;
        // A version 3 archive names the method in its rows. For the others it is given here, so
        // this test does not depend on the method being guessed.
        if (version != ArchiveVersion::v3) options.method = method;
        const ArchiveReader reader =
            ArchiveReader::fromBytes(writeArchive(version, method, entries), "t.kob", options);
        for (const Entry& e : entries) {
            PieceSink sink;
            reader.readTo(*reader.find(e.name), sink);
            // The pieces are put together and compared with the bytes that were packed, so a piece
            // that is lost, repeated or out of order is caught.
            EXPECT_TRUE(sink.all == e.bytes) << e.name;
            EXPECT_LE(sink.largest, kSinkPieceSize) << e.name;
        }
    }
}

// `damage` edits a copy of the archive in place. It must leave the length and the table alone,
// because the entry positions are taken from the sound archive.
struct DamageCase {
    const char* fault;
    std::function<void(Bytes& archive, const ArchiveReader& sound)> damage;
};

// The payloads of the large entries, damaged: streamed, they fail in read's words.
TEST(ReaderStream, DamagedLargeEntriesFailInReadsWords) {
    const std::vector<Entry> entries = largeEntries();
    const Bytes archive = writeArchive(ArchiveVersion::v3, "", entries);
    const ArchiveReader sound = ArchiveReader::fromBytes(archive, "t.kob");
    const EntryView zeros = *sound.find("DATA/zeros.bin");
    const EntryView xml = *sound.find("DATA/big.xml");
    // The cases below edit run packets in one entry and rank-prefix fields in the other, so they
    // make sense only if the writer chose these methods.
    ASSERT_EQ(zeros.methodText, "1");
    ASSERT_EQ(xml.methodText, "2");
    const DamageCase cases[] = {
        {"a run packet one short",
         [&](Bytes& a, const ArchiveReader&) {
             // Dividing by 4 before doubling gives an even offset near the middle, which is the
             // count byte of a two-byte packet. With runs of up to 255, 9 MiB takes 37,009 packets
             // or 74,018 bytes, and 74018 / 4 * 2 is 37008. A count of FE there makes the entry
             // one byte short.
             a[zeros.offset + zeros.storedSize / 4 * 2] = 0xFE;
         }},
        {"the last run packet an empty literal packet",
         [&](Bytes& a, const ArchiveReader&) { a[zeros.offset + zeros.storedSize - 2] = 0; }},
        {"nine one-bits in the middle",
         [&](Bytes& a, const ArchiveReader&) {
             // Two full bytes are set because codes do not start on byte boundaries. Wherever in
             // the first byte a code starts, even at its last bit, at least nine ones follow in a
             // row.
             a[xml.offset + xml.storedSize / 2] = 0xFF;
             a[xml.offset + xml.storedSize / 2 + 1] = 0xFF;
         }},
        {"rank table one short", [&](Bytes& a, const ArchiveReader&) { --a[xml.offset + 4]; }},
        {"bit count cut", [&](Bytes& a, const ArchiveReader&) { a[xml.offset + 3] = 0; }},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.fault);
        Bytes damaged = archive;
        c.damage(damaged, sound);
        const ArchiveReader reader = ArchiveReader::fromBytes(damaged, "t.kob");
        std::size_t refused = 0;
        // The views come from the sound archive but are read through the damaged one. That works
        // because only payload bytes differ, so the offsets, sizes and methods still hold.
        for (const EntryView* e : {&zeros, &xml}) {
            const std::string whole = errorOf([&] { reader.read(*e); });
            if (whole == "no error") continue;  // this damage spares the entry
            PieceSink sink;
            // Some output may reach the sink before the damage is found, so only the error text is
            // compared and the bytes are not kept.
            sink.keep = false;
            const std::string streamed = errorOf([&] { reader.readTo(*e, sink); });
            EXPECT_EQ(streamed, whole) << e->name;
            ++refused;
        }
        // Each case damages one of the two entries. A count of 0 would mean that the damage went
        // unnoticed and nothing was compared; 2 would mean that it reached the other entry.
        EXPECT_EQ(refused, 1u);
    }
}

// Small entries of every method, one payload byte damaged at a time: checked without their
// bytes, they pass where read passes and fail in its words where it fails.
TEST(ReaderStream, SmallEntriesCheckedWithoutTheirBytesFailInReadsWords) {
    Bytes runs;
    // Run lengths go from 1 to 7 and start over, and the value changes with each run, so short and
    // longer runs are mixed. The 300 runs make 1197 bytes.
    for (int i = 0; i < 300; ++i) runs.insert(runs.end(), 1 + i % 7, static_cast<std::uint8_t>(i));
    Bytes text;
    while (text.size() < 3000) append(text, "<item name=\"x\">value</item>\n");
    const std::vector<Entry> entries = {{"DATA/runs.bin", runs},
                                        {"DATA/text.xml", text},
                                        {"DATA/abc.frag", bytesOf("abcabcaab")},
                                        {"DATA/empty.xml", {}},
                                        {"DATA/plain.txt", bytesOf("plain")}};
    // A fixed seed makes the same entries and bytes come up in each run, so a failure can be
    // repeated.
    std::mt19937 rng(11);
    for (const auto& [version, method] :
         std::vector<std::pair<ArchiveVersion, std::string>>{{ArchiveVersion::v3, ""},
                                                             {ArchiveVersion::v2, "1"},
                                                             {ArchiveVersion::v2, "2"},
                                                             {ArchiveVersion::v2, "12"},
                                                             {ArchiveVersion::v1, "21"},
                                                             {ArchiveVersion::v1, "2"},
                                                             {ArchiveVersion::v1, "0"}}) {
        SCOPED_TRACE(method);
        ReadOptions options;
        if (version != ArchiveVersion::v3) options.method = method;
        const Bytes archive = writeArchive(version, method, entries);
        const ArchiveReader sound = ArchiveReader::fromBytes(archive, "t.kob", options);
        std::size_t refused = 0;
        for (int round = 0; round < 300; ++round) {
            const std::size_t index = rng() % entries.size();
            const EntryView e = sound.entries()[index];
            Bytes damaged = archive;
            // Round 0 leaves the archive whole, so the undamaged path is compared too. An empty
            // entry has no byte to damage, and the remainder by its size would divide by zero. The
            // mask is between 1 and 255, never 0, so the chosen byte does change.
            if (round > 0 && e.storedSize != 0)
                damaged[e.offset + rng() % e.storedSize] ^=
                    static_cast<std::uint8_t>(1 + rng() % 255);
            const ArchiveReader reader = ArchiveReader::fromBytes(damaged, "t.kob", options);
            // The table is untouched, so the same index gives the same entry in the damaged
            // archive.
            const EntryView d = reader.entries()[index];
            SCOPED_TRACE(d.name);
            const std::string whole = errorOf([&] { reader.read(d); });
            DroppingSink sink;
            // Passing and failing are compared alike, since errorOf gives "no error" for an entry
            // that reads well.
            EXPECT_EQ(errorOf([&] { reader.readTo(d, sink); }), whole);
            EXPECT_EQ(sink.received, 0u);
            if (whole != "no error") ++refused;
        }
        // Under "0" the payload is the content itself, and a changed byte leaves its length as it
        // was, so refusals cannot be counted on. For the other methods the threshold makes sure
        // that the comparison above has met plenty of real failures among the 300 rounds.
        if (method != "0") {
            EXPECT_GT(refused, 50u);
        }
    }
}

TEST(ReaderStream, BombsAreRefusedByTheEntryLimit) {
    const Bytes payload = bombPayload();
    // A payload this small shows that the limit has to act on the decoded size: the stored size
    // gives no hint of 2 GiB.
    ASSERT_LT(payload.size(), 1100u);
    const auto stored = static_cast<std::uint32_t>(payload.size());
    ReadOptions limited;
    limited.maxEntrySize = std::size_t{1} << 20;

    // Version 3 claims its size: refused before a byte reaches the sink.
    const ArchiveReader v3 = ArchiveReader::fromBytes(
        assemble(ArchiveVersion::v3, payload, {{"DATA/bomb", "111", 16, stored, kBombSize}}),
        "t.kob", limited);
    PieceSink sink;
    EXPECT_EQ(errorOf([&] { v3.readTo(v3.entries()[0], sink); }),
              "'t.kob': 'DATA/bomb' (" + std::to_string(stored) +
                  " bytes at 16, method \"111\"): its original size of 2147483520 bytes exceeds "
                  "the limit of 1048576 bytes");
    // No call at all, not even an empty one, shows that the claimed size is checked before
    // decoding starts.
    EXPECT_EQ(sink.calls, 0u);

    // Version 1 claims nothing: decoding stops at the limit, in bounded pieces.
    limited.method = "111";
    const ArchiveReader v1 = ArchiveReader::fromBytes(
        assemble(ArchiveVersion::v1, payload, {{"DATA/bomb", "", 17, stored, 0}}), "t.kob",
        limited);
    PieceSink counted;
    // Up to 1 MiB may arrive before the limit stops the decoding, and only the amounts matter
    // here.
    counted.keep = false;
    EXPECT_EQ(errorOf([&] { v1.readTo(v1.entries()[0], counted); }),
              "'t.kob': 'DATA/bomb' (" + std::to_string(stored) +
                  " bytes at 17, method \"111\"): run-length decoding gives more than the limit "
                  "of 1048576 bytes");
    // The limit holds for what the sink is given, not just for the error: no byte beyond it is
    // handed over before the refusal.
    EXPECT_LE(counted.received, limited.maxEntrySize);
    EXPECT_LE(counted.largest, kSinkPieceSize);
}

// Version 2 archives packed with "1" and no recorded method, as hand-made payloads.
struct GuessCase {
    const char* name;
    Bytes data;
    std::vector<EntryRecord> records;
    std::string method;  // guessed, or empty when the guess must be refused
    std::string error;
};

TEST(ReaderStream, Version2GuessTakesTheMethodMostEntriesDecodeUnder) {
    // "10 00" is 16 zero bytes run-length coded; "hello" decodes under "0" alone.
    const GuessCase cases[] = {
        {"one damaged entry among sound ones",
         bytesOf(std::string("\x10\x00\x03\x61\x10\x00", 6)),
         {{"DATA/a", "", 17, 2, 16}, {"DATA/damaged", "", 19, 2, 4}, {"DATA/c", "", 21, 2, 16}},
         "1",
         ""},
        {"each of two methods fits one entry",
         bytesOf(std::string("hello\x10\x00", 7)),
         {{"DATA/a", "", 17, 5, 5}, {"DATA/b", "", 22, 2, 16}},
         "",
         "'t.kob': the method strings \"0\" and \"1\" each decode 1 entry to the original size, "
         "to different bytes; give the method string that it was packed with"},
    };
    for (const GuessCase& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveReader reader =
            ArchiveReader::fromBytes(assemble(ArchiveVersion::v2, c.data, c.records), "t.kob");
        if (c.method.empty()) {
            EXPECT_EQ(errorOf([&] { reader.determineMethod(); }), c.error);
            // A refused guess must leave the reader as it was, with no method set, and there is
            // then nothing to read the entries with.
            EXPECT_EQ(reader.methodSource(), MethodSource::unknown);
            continue;
        }
        reader.determineMethod();
        EXPECT_EQ(reader.archiveMethod(), c.method);
        EXPECT_EQ(reader.read("DATA/a"), Bytes(16, 0));
        EXPECT_EQ(reader.read("DATA/c"), Bytes(16, 0));
        // Being outvoted does not excuse the damaged entry: it is still refused, under the method
        // that the sound entries settled.
        EXPECT_EQ(errorOf([&] { reader.read("DATA/damaged"); }),
                  "'t.kob': 'DATA/damaged' (2 bytes at 19, method \"1\"): run-length stream does "
                  "not decode to its original size of 4 bytes");
    }
}

}  // namespace
}  // namespace kob
