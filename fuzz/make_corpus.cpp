// Writes the seed corpora of the fuzz targets, one folder per target below the folder given:
// tiny archives of every version and method made by ArchiveWriter, codec streams that reach
// each decoder path (tables, long codes, faults in the fast and the careful steps, cut codes),
// and inputs in each target's own layout. The output is the same on every run.
//
//   make_corpus DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/error.h"
#include "codecs/prefix.h"
#include "codecs/rle.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Binary mode keeps the line-end bytes of an archive unchanged on Windows. The empty braces are
// the end-of-stream iterator, so the vector takes everything up to the end.
Bytes readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Truncating lets a second run replace an older seed whole, with none of its tail left. The folder
// must exist already, since a stream creates none; main makes the target folders first.
void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open only leaves the stream in a failed state, so this one test covers both the
    // open and the write.
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

// Deterministic bytes: a small linear congruential generator.
Bytes noise(std::size_t size, std::uint32_t seed, unsigned alphabet = 256) {
    Bytes out(size);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the value is taken from
        // bit 16 up. With seed 1 the first state is 1103527590; shifted that is 16838, and modulo
        // 256 it gives 198. Results stay below `alphabet`, which must not be 0.
        b = static_cast<std::uint8_t>((seed >> 16) % alphabet);
    }
    return out;
}

Bytes textOf(std::size_t size) {
    static constexpr std::string_view kLine =
        "<item name=\"sword\" damage=\"12\" weight=\"3.5\"/>\n<!-- a comment --> the quick fox ";
    Bytes out;
    while (out.size() < size) out.insert(out.end(), kLine.begin(), kLine.end());
    // Whole copies of the 79-byte text go in until there is enough, and the surplus is cut here:
    // 180 bytes take three copies, 237 bytes, less the last 57.
    out.resize(size);
    return out;
}

Bytes runsOf(std::size_t size) {
    Bytes out;
    // Run v has 1 + v % 40 bytes of value v % 5: one 0, two 1s, three 2s, and so on. For 200 bytes
    // that makes 20 runs, 210 bytes in all, and the last run of 20 is cut to 10.
    for (std::uint8_t v = 0; out.size() < size; ++v) out.insert(out.end(), 1 + v % 40, v % 5);
    out.resize(size);
    return out;
}

// Every byte value, the low ones far more often: codes of every length up to 16 bits.
Bytes allValues(std::size_t size) {
    Bytes out;
    // Each round adds four bytes, one of them the counter and three a value below 5. A size of 500
    // thus takes 125 rounds and reaches value 124; a pass through all 256 values takes 1024 bytes.
    for (unsigned i = 0; out.size() < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(i % 256));
        for (unsigned j = 0; j < 3; ++j) out.push_back(static_cast<std::uint8_t>(i % 5));
    }
    out.resize(size);
    return out;
}

Bytes prefixStream(const Bytes& input) {
    Bytes out;
    if (kob::prefixEncode(input, out) != kob::CodecStatus::ok) throw std::runtime_error("encode");
    return out;
}

Bytes rleStream(const Bytes& input) {
    Bytes out;
    kob::rleEncode(input, out);
    return out;
}

// Overwrites the stream's first four bytes, lowest byte first: 0x7FFFFFFF becomes FF FF FF 7F. The
// stream must hold at least four bytes.
void setBits(Bytes& stream, std::uint32_t bits) {
    for (int i = 0; i < 4; ++i)
        stream[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// reader_fuzz: archives of every version, method and header kind, and empty ones.
void archives(const fs::path& dir, const fs::path& scratch) {
    // "DATA/items.xml" has to stay the first entry: the offsets of the damaged version 3 copies
    // below are worked out from its method and the length of its name.
    const std::vector<std::pair<std::string, Bytes>> tree = {
        {"DATA/items.xml", textOf(180)},     {"DATA/gfx/sprite.bin", runsOf(200)},
        {"DATA/shaders/a.vert", textOf(40)}, {"DATA/empty.txt", {}},
        {"DATA/noise.bin", noise(48, 1)},
    };
    // Builds one archive at a scratch path and copies its bytes to the corpus under `name`. The
    // file is read back only after closeArchive has finished it, and removed so that the next call
    // starts afresh.
    auto make = [&](const std::string& name, kob::ArchiveVersion version, std::string_view method,
                    bool record, bool empty) {
        const fs::path path = scratch / "seed.kob";
        kob::ArchiveWriter writer;
        writer.openArchive(path, method, record, version);
        if (!empty) {
            for (const auto& [entry, bytes] : tree) writer.addEntry(entry, bytes);
        }
        writer.closeArchive();
        writeFile(dir / name, readFile(path));
        fs::remove(path);
    };
    for (const auto version : {kob::ArchiveVersion::v1, kob::ArchiveVersion::v2}) {
        const std::string v = "v" + std::to_string(static_cast<int>(version));
        for (const std::string_view method : {"0", "1", "2", "12", "21"}) {
            // With no method recorded, the reader opens these as unknown. It can guess the method
            // for version 2, but version 1 entries are read only in the target's second pass,
            // which gives "21".
            make(v + "-method" + std::string(method), version, method, false, false);
            if (method != "0") {
                make(v + "-method" + std::string(method) + "-recorded", version, method, true,
                     false);
            }
        }
        make(v + "-empty", version, "1", false, true);
    }
    // Version 3 keeps a method text with each entry, so there is no string for the whole archive
    // to pass or record.
    make("v3", kob::ArchiveVersion::v3, "", false, false);
    make("v3-empty", kob::ArchiveVersion::v3, "", false, true);

    // Damaged copies, one rule broken each: the header, the table fields, an entry's fields.
    const Bytes v2 = readFile(dir / "v2-method12-recorded");
    const Bytes v3 = readFile(dir / "v3");
    // Works on a copy, so each damaged file differs from its sound original only in the bytes
    // given. They overwrite and never extend: `at` plus their number must stay within the archive.
    auto damaged = [&](const std::string& name, const Bytes& from, std::size_t at,
                       std::initializer_list<std::uint8_t> bytes) {
        Bytes out = from;
        for (std::uint8_t b : bytes) out[at++] = b;
        writeFile(dir / name, out);
    };
    // Seven bytes hold the magic and three of the four version characters, so the reader stops at
    // its check for a whole version text.
    writeFile(dir / "cut-header", Bytes(v2.begin(), v2.begin() + 7));
    // The header is left as it was, so table offset plus table size now exceeds the file size by
    // 3, and the reader refuses it before walking the table.
    writeFile(dir / "cut-table", Bytes(v2.begin(), v2.end() - 3));
    damaged("bad-magic", v2, 0, {'K', 'O', 'B', '-'});
    damaged("unknown-version", v2, 4, {'v', '1', '.', '4'});
    // The recorded method "12" puts the table offset at 11: four bytes of magic, four of version,
    // one for the method length and two for its text.
    damaged("v2-table-offset-beyond", v2, 11, {0xFF, 0xFF, 0xFF, 0x7F});
    damaged("v3-table-size-short", v3, 12, {0x05, 0, 0, 0});
    // The first entry of the version 3 table ("DATA/items.xml", method "2"): a method length
    // and text, a name length and name, then its offset.
    const std::size_t table = v3[8] | v3[9] << 8 | v3[10] << 16;
    // The name length follows one length byte and the one-character method, hence + 2. A length of
    // 65535 runs past the end of the table.
    damaged("v3-name-too-long", v3, table + 2, {0xFF, 0xFF});
    // Two bytes of name length and 14 of name lead to the offset field. The reader expects the
    // first payload directly after the header, so 0x00FFFFFF breaks that rule.
    damaged("v3-offset-beyond", v3, table + 4 + 14, {0xFF, 0xFF, 0xFF, 0x00});
}

// codecs_decode_fuzz: mode, expected length (3 bytes), small limit (2), damage offset (3),
// damage (1), then the stream (mode even) or the input to encode and repeat (mode odd).
Bytes decodeInput(std::uint8_t mode, std::uint32_t expected, std::uint16_t smallLimit,
                  const Bytes& data, std::uint32_t damageAt = 0, std::uint8_t damage = 0) {
    // These ten bytes are written highest byte first, unlike the stream's own count in setBits: an
    // expected length of 1000 becomes 00 03 E8. Only the low 24 bits of `expected` and `damageAt`
    // are kept.
    Bytes out = {mode,
                 static_cast<std::uint8_t>(expected >> 16),
                 static_cast<std::uint8_t>(expected >> 8),
                 static_cast<std::uint8_t>(expected),
                 static_cast<std::uint8_t>(smallLimit >> 8),
                 static_cast<std::uint8_t>(smallLimit),
                 static_cast<std::uint8_t>(damageAt >> 16),
                 static_cast<std::uint8_t>(damageAt >> 8),
                 static_cast<std::uint8_t>(damageAt),
                 damage};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

void decodeStreams(const fs::path& dir) {
    const Bytes text = textOf(1000);
    const Bytes longCodes = allValues(500);
    const Bytes textStream = prefixStream(text);
    const Bytes longStream = prefixStream(longCodes);
    const auto size = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };

    std::vector<std::pair<std::string, Bytes>> seeds = {
        {"prefix-text", decodeInput(0, size(text), 500, textStream)},
        {"prefix-text-counted", decodeInput(0, 0, 1200, textStream)},
        {"prefix-long-codes", decodeInput(0, size(longCodes), 2000, longStream)},
        {"prefix-short", decodeInput(0, 0, 3, prefixStream(bytesOf("abracadabra")))},
        {"prefix-text-fewer-expected", decodeInput(0, size(text) / 2, 100, textStream)},
        {"prefix-text-small", decodeInput(0, 0, 50, prefixStream(textOf(60)))},
        {"rle-runs", decodeInput(0, 2000, 1000, rleStream(runsOf(2000)))},
        {"rle-literals", decodeInput(0, 0, 100, rleStream(noise(600, 2)))},
        {"header-only", decodeInput(0, 0, 10, {0x00, 0x00, 0x00, 0x80, 0x07})},
        {"cut-rank-table", decodeInput(0, 0, 10, {0x20, 0, 0, 0, 0x09, 'a', 'b'})},
        {"cut-rle", decodeInput(0, 0, 10, {0x00, 0x09, 'a', 'b', 'c'})},
        {"repeat-text", decodeInput(1, 1000, 300, textOf(90), 0, 0)},
        {"repeat-small-alphabet", decodeInput(5, 0, 2000, noise(200, 3), 0, 0)},
        {"repeat-damaged", decodeInput(3, 0, 900, allValues(300), 500, 0x40)},
    };
    // Faults deep in the stream: nine one-bits, a rank beyond the table, and bits that T cuts
    // off in the middle of a code, in both kinds of table.
    const Bytes randomStream = prefixStream(noise(500, 6));
    seeds.push_back({"prefix-random", decodeInput(0, 500, 600, randomStream)});
    // The first pair names the element type, which the plain braces after it take over. Each fault
    // below is made on a fresh copy, so the faults do not add up.
    for (const auto& [name, stream] :
         {std::pair{"text", textStream}, {"long", longStream}, {"random", randomStream}}) {
        Bytes ones = stream;
        // Two full bytes give sixteen one-bits in a row, so a run of nine is there wherever the
        // codes around it begin.
        ones[ones.size() / 2] = 0xFF;
        ones[ones.size() / 2 + 1] = 0xFF;
        seeds.push_back({std::string("prefix-") + name + "-bad-code", decodeInput(0, 0, 0, ones)});
        Bytes fewer = stream;
        fewer[4] = static_cast<std::uint8_t>(fewer[4] / 2);
        seeds.push_back({std::string("prefix-") + name + "-bad-rank", decodeInput(0, 0, 0, fewer)});
        Bytes cut = stream;
        // The 3 makes the count end inside a byte: a 200-byte stream gets 8 * 160 + 3 = 1283 bits.
        // The stream must be longer than 40 bytes, or the unsigned subtraction wraps.
        setBits(cut, static_cast<std::uint32_t>(8 * (cut.size() - 40) + 3));
        seeds.push_back({std::string("prefix-") + name + "-cut", decodeInput(0, 0, 0, cut)});
        Bytes longer = stream;
        // Claims over two thousand million bits, far more than these short streams hold, so the
        // data ends before the count does.
        setBits(longer, 0x7FFFFFFF);
        seeds.push_back({std::string("prefix-") + name + "-long-t", decodeInput(0, 0, 0, longer)});
    }
    // The names become file names, so they must differ; a repeated one would overwrite the earlier
    // seed.
    for (const auto& [name, bytes] : seeds) writeFile(dir / name, bytes);
}

// codecs_roundtrip_fuzz: two bytes of repeats, an alphabet byte, then the input.
void roundTripInputs(const fs::path& dir) {
    auto seed = [](std::uint16_t times, std::uint8_t alphabet, const Bytes& data) {
        Bytes out = {static_cast<std::uint8_t>(times >> 8), static_cast<std::uint8_t>(times),
                     alphabet};
        out.insert(out.end(), data.begin(), data.end());
        return out;
    };
    writeFile(dir / "text", seed(0, 0, textOf(900)));
    writeFile(dir / "runs", seed(3, 0, runsOf(500)));
    writeFile(dir / "all-values", seed(1, 0, allValues(900)));
    writeFile(dir / "small-alphabet", seed(20, 3, noise(100, 4)));
    // The braces make a vector of one byte with value 7, not seven zero bytes. The whole seed is
    // 00 28 01 07.
    writeFile(dir / "one-value", seed(40, 1, {7}));
}

// archive_roundtrip_fuzz: version, flags, then entries (see the target for the layout).
void archiveTrees(const fs::path& dir) {
    auto entry = [](Bytes& out, std::string_view name, std::uint8_t extension, std::uint8_t kind,
                    std::uint16_t size, const Bytes& content) {
        // The name's length goes into a single byte, so a name may have at most 255 characters.
        out.push_back(static_cast<std::uint8_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(extension);
        out.push_back(kind);
        // The size is stored apart from the content and need not match it: "gfx/sprite" below
        // states 900, as 03 84, and brings four bytes.
        out.push_back(static_cast<std::uint8_t>(size >> 8));
        out.push_back(static_cast<std::uint8_t>(size));
        out.insert(out.end(), content.begin(), content.end());
    };
    // Methods by index: "0", "1", "2", "12", "21", "", "x9", "122".
    struct Tree {
        const char* name;
        // Counts from 0, so 0, 1 and 2 stand for versions 1, 2 and 3.
        std::uint8_t version;
        // The low digit is an index into the methods listed above: 0x84 holds 4, which is "21",
        // and 0x05 holds 5, the empty string.
        std::uint8_t flags;
    };
    for (const Tree t : {Tree{"v1-stored", 0, 0x00}, Tree{"v1-stored-pieces", 0, 0x40},
                         Tree{"v1-rle-recorded", 0, 0x81}, Tree{"v2-prefix", 1, 0x02},
                         Tree{"v2-chain-guessed", 1, 0x23}, Tree{"v2-chain21-recorded", 1, 0x84},
                         Tree{"v2-no-step", 1, 0x05}, Tree{"v3", 2, 0x00}}) {
        // All trees share the same four entries; only these two leading bytes tell them apart.
        Bytes out = {t.version, t.flags};
        entry(out, "items", 0, 0, 100, textOf(100));
        entry(out, "gfx/sprite", 3, 0x83, 900, {1, 1, 1, 2});
        entry(out, "ab/ab", 4, 0, 0, {});
        entry(out, "shaders/x", 1, 0, 40, noise(40, 5));
        writeFile(dir / t.name, out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus DIR\n");
        return 2;
    }
    try {
        const fs::path root = argv[1];
        for (const char* target : {"reader_fuzz", "codecs_decode_fuzz", "codecs_roundtrip_fuzz",
                                   "archive_roundtrip_fuzz"}) {
            // Folders that exist already are no error, so the tool can run again over an earlier
            // corpus.
            fs::create_directories(root / target);
        }
        const fs::path scratch = fs::temp_directory_path() / "kob-make-corpus";
        fs::create_directories(scratch);
        archives(root / "reader_fuzz", scratch);
        fs::remove_all(scratch);
        decodeStreams(root / "codecs_decode_fuzz");
        roundTripInputs(root / "codecs_roundtrip_fuzz");
        archiveTrees(root / "archive_roundtrip_fuzz");
    } catch (const std::exception& e) {
        // Failed writes, failed encoding and file system errors all end here with status 1; seeds
        // written before the failure stay in place.
        std::fprintf(stderr, "make_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
