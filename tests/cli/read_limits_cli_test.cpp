// The reading commands on hostile and damaged archives: --max-entry-size refuses a
// decompression bomb by name while the other entries go on; large entries extract and compare
// as streams; a damaged version 2 entry is named without hiding the method of the others; and
// --method wins over a recorded method string, with a note.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/little_endian.h"
#include "codecs/rle.h"
#include "support/archive_bytes.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::append;
using test::Bytes;
using test::quotedPath;
using test::readFile;
using test::runCommand;
using test::writeFile;

// Gives each test a temporary folder of its own and runs the commands from inside it, so archives
// can be named relatively and the expected messages contain 'x.kob' rather than a path that
// changes from run to run.
class ReadLimitsCli : public ::testing::Test {
  protected:
    // `args` reaches the shell unquoted, so callers keep to words that need no quoting.
    test::CommandResult kob(const std::string& args) {
        return runCommand("cd " + quotedPath(dir_.path()) + " && \"$KOB\" " + args);
    }
    test::TempDir dir_;
};

// An archive from its parts, the table fields computed.
Bytes assemble(ArchiveVersion version, const Bytes& data, const std::vector<EntryRecord>& records) {
    // Serialized first because the header records the table's size ahead of the data.
    const Bytes table = serializeTable(records, version);
    Bytes a;
    append(a, format::kMagic);
    append(a, format::versionText(version));
    if (version != ArchiveVersion::v3) a.push_back(0);
    // The table's offset. Here `a` holds 8 bytes for version 3 and 9 for the others, and the 8
    // added are this field and the next, so data starts at 16 or 17. Callers must use the same
    // figures for the offsets in their records.
    putLe32(a, static_cast<std::uint32_t>(a.size() + 8 + data.size()));
    putLe32(a, static_cast<std::uint32_t>(table.size()));
    append(a, data);
    append(a, table);
    return a;
}

// Three rounds of run-length coding over runs of FF: about a kilobyte that decodes to
// 2,147,483,520 bytes.
Bytes bombPayload() {
    // This is already the first encoded level, written out directly: 8421504 pairs of FF FF, each
    // standing for 255 bytes of FF, or 2,147,483,520 in all. The full 2 GB never has to be in
    // memory, and the loop adds the two remaining rounds.
    Bytes level = Bytes(2 * 8421504, 0xFF);
    for (int round = 0; round < 2; ++round) {
        Bytes next;
        rleEncode(level, next);
        level.swap(next);
    }
    return level;
}

TEST_F(ReadLimitsCli, MaxEntrySizeRefusesABombByNameAndGoesOn) {
    const Bytes bomb = bombPayload();
    const auto stored = static_cast<std::uint32_t>(bomb.size());
    const std::string storedText = std::to_string(stored);
    // Version 3 claims 2 GiB; version 1 claims nothing, and its method "111" is given.
    Bytes data = bomb;
    append(data, "hello");
    writeFile(dir_ / "v3.kob", assemble(ArchiveVersion::v3, data,
                                        {{"DATA/bomb", "111", 16, stored, 2147483520u},
                                         {"DATA/a.txt", "", 16 + stored, 5, 5}}));
    Bytes hello = test::bytesOf("hello");
    for (int round = 0; round < 3; ++round) {
        Bytes next;
        rleEncode(hello, next);
        hello.swap(next);
    }
    data = bomb;
    append(data, hello);
    writeFile(
        dir_ / "v1.kob",
        assemble(ArchiveVersion::v1, data,
                 {{"DATA/bomb", "", 17, stored, 0},
                  {"DATA/a.txt", "", 17 + stored, static_cast<std::uint32_t>(hello.size()), 0}}));
    const std::string claimed = "'v3.kob': 'DATA/bomb' (" + storedText +
                                " bytes at 16, method \"111\"): its original size of 2147483520 "
                                "bytes exceeds the limit of 1048576 bytes";
    const std::string decoded = "'v1.kob': 'DATA/bomb' (" + storedText +
                                " bytes at 17, method \"111\"): run-length decoding gives more "
                                "than the limit of 65536 bytes";
    struct Case {
        std::string args;
        std::string err;
    };
    const Case cases[] = {
        {"verify v3.kob --max-entry-size 1M",
         "kob: " + claimed + "\nkob: 'v3.kob': 1 problem(s) found\n"},
        {"extract v3.kob -C out3 --max-entry-size 1024K",
         "kob: " + claimed + "; not extracted\nkob: 1 problem(s); see above\n"},
        {"list v3.kob --max-entry-size 1048576",
         "kob: 'v3.kob': 'DATA/bomb': its original size of 2147483520 bytes exceeds the limit of "
         "1048576 bytes\n"},
        // Named once, by the decode that the hash asks for.
        {"list v3.kob --hash --max-entry-size 1M", "kob: " + claimed + "\n"},
        {"verify v1.kob --method 111 --max-entry-size 64K",
         "kob: " + decoded + "\nkob: 'v1.kob': 1 problem(s) found\n"},
        {"extract v1.kob -C out1 --method 111 --max-entry-size 64k",
         "kob: " + decoded + "; not extracted\nkob: 1 problem(s); see above\n"},
    };
    for (const Case& c : cases) {
        const auto r = kob(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    // An entry that is not asked for is not named, whatever its size.
    for (const char* selected : {"list v3.kob DATA/a.txt --max-entry-size 1M",
                                 "list v3.kob DATA/a.txt --hash --max-entry-size 1M"}) {
        const auto r = kob(selected);
        EXPECT_EQ(r.status, 0) << selected << ": " << r.err;
        EXPECT_EQ(r.err, "") << selected;
    }
    for (const char* out : {"out3", "out1"}) {
        EXPECT_EQ(readFile(dir_ / out / "DATA/a.txt"), test::bytesOf("hello")) << out;
        EXPECT_FALSE(fs::exists(dir_ / out / "DATA/bomb")) << out;
    }
    EXPECT_NE(kob("list v3.kob --max-entry-size 1M").out.find("DATA/bomb"), std::string::npos);

    // 2^64 and 2^64 + 1 once wrapped to limits of 0 and 1 bytes.
    for (const char* bad : {"12Q", "K", "-1", "99999999999999999999", "18446744073709551616",
                            "18446744073709551617", "9223372036854775809"}) {
        const auto r = kob(std::string("verify v3.kob --max-entry-size ") + bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("is not a size"), std::string::npos) << bad << ": " << r.err;
    }
}

// Entries past the size that is decoded whole go through the streams, out to a file and
// against the source.
TEST_F(ReadLimitsCli, LargeEntriesExtractAndCompareAsStreams) {
    Bytes zeros(std::size_t{9} << 20, 0);
    Bytes text;
    while (text.size() < (std::size_t{5} << 20)) append(text, "<tag>some text</tag>\n");
    writeFile(dir_ / "src/zeros.bin", zeros);
    writeFile(dir_ / "src/big.xml", text);
    ASSERT_EQ(kob("pack src -o x.kob").status, 0);
    auto r = kob("extract x.kob -C out");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir_ / "out/DATA/zeros.bin") == zeros);
    EXPECT_TRUE(readFile(dir_ / "out/DATA/big.xml") == text);
    r = kob("verify x.kob --against src");
    EXPECT_EQ(r.status, 0) << r.err;

    // The file keeps its length, so the contents have to be compared. Counted from zero, the
    // changed byte is 8388608 + 5 = 8388613, the position expected in the message.
    zeros[(std::size_t{8} << 20) + 5] = 1;
    writeFile(dir_ / "src/zeros.bin", zeros);
    // One byte more than was packed, so this file is reported by its length instead, and the
    // archived size is `text.size() - 1`.
    text.push_back('x');
    writeFile(dir_ / "src/big.xml", text);
    r = kob("verify x.kob --against src");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kob: 'x.kob': 'DATA/big.xml': " + std::to_string(text.size() - 1) +
                         " bytes, but 'src/big.xml' has " + std::to_string(text.size()) +
                         "\nkob: 'x.kob': 'DATA/zeros.bin': differs from 'src/zeros.bin' at byte "
                         "8388613\nkob: 'x.kob': 2 problem(s) found\n");
}

// The offset of the original size of entry `index` in a version 2 archive without a recorded
// method.
std::size_t originalSizeField(const Bytes& archive, std::size_t index) {
    // The table offset is at byte 9 only while no method string is recorded, since a recorded one
    // is placed there. `index` must be below the number of entries, as nothing here checks for the
    // table's end.
    std::size_t pos = getLe32(archive.data() + 9);
    // An entry is a 2-byte name length, the name and three 4-byte numbers; the original size is
    // the last of these, 8 bytes past the name.
    for (std::size_t i = 0; i < index; ++i) pos += 2 + getLe16(archive.data() + pos) + 12;
    return pos + 2 + getLe16(archive.data() + pos) + 8;
}

TEST_F(ReadLimitsCli, DamagedVersion2EntryIsNamedAndTheOthersRead) {
    writeFile(dir_ / "src/a.txt", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    writeFile(dir_ / "src/b.txt", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    writeFile(dir_ / "src/c.txt", "ccccccccccccccccccccccccccccccccccccccccc");
    ASSERT_EQ(kob("pack src -o x.kob --format 2 --method 1").status, 0);
    Bytes archive = readFile(dir_ / "x.kob");
    // Entry 1 is b.txt. The three runs take 2 bytes each, so the table starts at 17 + 6 = 23, the
    // second entry at 23 + 24 = 47, and the field is at 47 + 2 + 10 + 8 = 67.
    const std::size_t field = originalSizeField(archive, 1);
    ASSERT_EQ(getLe32(archive.data() + field), 46u);
    // Changes the low byte of the little-endian size from 46 to 47. The stored run still decodes
    // to 46 bytes, so the entry contradicts its own table record while its neighbours stay intact.
    archive[field] = 47;
    writeFile(dir_ / "x.kob", archive);

    const std::string damaged =
        "kob: 'x.kob': 'DATA/b.txt' (2 bytes at 19, method \"1\"): run-length stream does not "
        "decode to its original size of 47 bytes";
    // Version 2 was packed without --record-method, so the method has to be found by trying. The
    // damaged entry must not spoil that search, and the note precedes the problem.
    const std::string found =
        "kob: note: 'x.kob' records no method string; found \"1\" by trying (--method gives it)\n";
    auto r = kob("verify x.kob");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, found + damaged + "\nkob: 'x.kob': 1 problem(s) found\n");
    r = kob("extract x.kob -C out");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, found + damaged + "; not extracted\nkob: 1 problem(s); see above\n");
    EXPECT_EQ(readFile(dir_ / "out/DATA/a.txt"), Bytes(42, 'a'));
    EXPECT_EQ(readFile(dir_ / "out/DATA/c.txt"), Bytes(41, 'c'));
    EXPECT_FALSE(fs::exists(dir_ / "out/DATA/b.txt"));
}

TEST_F(ReadLimitsCli, GivenMethodWinsOverTheRecordedOneWithANote) {
    writeFile(dir_ / "src/a.txt", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    ASSERT_EQ(kob("pack src -o x.kob --format 2 --method 1 --record-method").status, 0);
    Bytes archive = readFile(dir_ / "x.kob");
    ASSERT_EQ(archive[9], '1');
    archive[9] = '2';  // a header that records the wrong method string
    writeFile(dir_ / "x.kob", archive);

    EXPECT_EQ(kob("verify x.kob").status, 1);
    auto r = kob("verify x.kob --method 1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "kob: note: 'x.kob' records the method string \"2\"; using \"1\" as given\n");
    r = kob("extract x.kob -C out --method 1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "kob: note: 'x.kob' records the method string \"2\"; using \"1\" as given\n");
    EXPECT_EQ(readFile(dir_ / "out/DATA/a.txt"), Bytes(42, 'a'));
    EXPECT_EQ(kob("verify x.kob --method 2").err, kob("verify x.kob").err);
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// (An address-space limit is POSIX's, and the sanitizers' runtimes need more than it leaves.)
// Under every limit of memory, from the least that starts the program up to what the command
// needs, listing and comparing a large table end with a message and status 2: one place short
// of memory once ended the process.
TEST_F(ReadLimitsCli, ShortMemoryEndsListAndDiffWithAMessage) {
    {
        ArchiveWriter writer;
        writer.openArchive(dir_ / "big.kob", "0", false, ArchiveVersion::v3);
        for (int i = 0; i < 100000; ++i)
            writer.addEntry("DATA/d" + std::to_string(i / 1000) + "/f" + std::to_string(i), {});
        writer.closeArchive();
    }
    writeFile(dir_ / "tiny/a", "a");
    ASSERT_EQ(kob("pack tiny -o tiny.kob").status, 0);
    const auto limited = [&](int kib, const std::string& args) {
        return runCommand("cd " + quotedPath(dir_.path()) + " && (ulimit -v " +
                          std::to_string(kib) + " && exec \"$KOB\" " + args + " >/dev/null)");
    };
    int start = 1024;
    while (start < 65536 && limited(start, "list tiny.kob").status != 0) start += 512;
    ASSERT_LT(start, 65536) << "kob does not start under any limit tried";
    for (const std::string args : {"list big.kob", "diff big.kob big.kob"}) {
        bool done = false;
        for (int kib = start; kib < start + 262144 && !done; kib += 1024) {
            const auto r = limited(kib, args);
            if (r.status == 0) {
                done = true;
                continue;
            }
            ASSERT_EQ(r.status, 2) << args << " under " << kib << " KiB: " << r.err;
            EXPECT_EQ(r.err.rfind("kob: error: ", 0), 0u) << args << ": " << r.err;
            EXPECT_NE(r.err.find("not enough memory"), std::string::npos) << args << ": " << r.err;
        }
        EXPECT_TRUE(done) << args;
    }
}
#endif

}  // namespace
}  // namespace kob
