// `kob list`: the table and its totals, where the method string of each version comes from
// (including `kob pack --record-method`), the JSON document, and the failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_writer.h"
#include "support/run_command.h"
#include "support/system_text.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::quotedPath;
using test::runCommand;
using test::writeFile;

// The format's version 3 example: one entry of each method.
void writeExampleSource(const fs::path& src) {
    // Kept as it is under method 0, so the table shows 5 bytes for both sizes.
    writeFile(src / "readme.txt", "hello");
    // One run of 16 equal bytes, which method 1 stores in 2 bytes: 2 / 16 gives the 12.5% of its
    // row.
    writeFile(src / "blank.bin", std::vector<std::uint8_t>(16, 0));
    // Gets method 2 although that turns 3 bytes into 8 (266.7%), so the choice of method does not
    // go by the smallest result.
    writeFile(src / "fx.vert", "abb");
}

// Rows come in name order, not in the order the files are written above. The total's ratio is
// taken from the sums, not averaged over the rows: 2 + 8 + 5 = 15 stored, 16 + 3 + 5 = 24
// original, 15 / 24 = 62.5%.
TEST(ListCli, Version3TableWithTotals) {
    test::TempDir dir;
    writeExampleSource(dir / "src");
    // Running inside the temporary folder lets the archive be named by a bare "x.kob", so the
    // heading below can be compared word for word.
    ASSERT_EQ(runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" pack src -o x.kob").status,
              0);
    const auto r = runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" list x.kob");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "x.kob: version 3 (v1.3), a method per entry, prefix 'DATA'\n"
              "method     stored   original   ratio  name\n"
              "1               2         16   12.5%  DATA/blank.bin\n"
              "2               8          3  266.7%  DATA/fx.vert\n"
              "0               5          5  100.0%  DATA/readme.txt\n"
              "total          15         24   62.5%  3 entries\n");
}

TEST(ListCli, MethodOfVersions1And2) {
    test::TempDir dir;
    // Two runs, 69 bytes in all: method "1" stores them in 4 bytes, "12" in 17, and the empty
    // method string leaves all 69.
    writeFile(dir / "src/a.txt",
              "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    struct Case {
        std::string pack;
        std::string list;
        // The part of the first line between the archive's name and its prefix.
        std::string heading;
        // The row up to the name; its trailing spaces count, since the name is appended directly.
        std::string row;
    };
    // A given --method wins over a recorded one, and only the label changes: the fifth case still
    // lists 17 stored and 69 original under "0". Version 1 holds no original sizes, hence the
    // dashes. An empty method string is not recorded even with --record-method, so the last case
    // has to give it again, and its row shows it as a pair of quotes.
    const Case cases[] = {
        {"--format 1 --method 12", "",  //
         "version 1 (v1.1), method not recorded (give --method)",
         "?              17          -       -  "},
        {"--format 1 --method 12", "--method 12",  //
         "version 1 (v1.1), method \"12\" (given)", "12             17          -       -  "},
        {"--format 2 --method 1", "",  //
         "version 2 (v1.2), method \"1\" (found by trying)",
         "1               4         69    5.8%  "},
        {"--format 2 --method 12 --record-method", "",  //
         "version 2 (v1.2), method \"12\" (recorded)", "12             17         69   24.6%  "},
        {"--format 2 --method 12 --record-method", "--method 0",  //
         "version 2 (v1.2), method \"0\" (given)", "0              17         69   24.6%  "},
        {"--format 1 --method '' --record-method", "--method ''",  //
         "version 1 (v1.1), method \"\" (given)", "\"\"             69          -       -  "},
    };
    // Each case packs over the x.kob of the case before, so a failed pack must stop the test: list
    // would otherwise read the previous archive.
    for (const Case& c : cases) {
        ASSERT_EQ(
            runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" pack src -o x.kob " + c.pack)
                .status,
            0);
        const auto r =
            runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" list x.kob " + c.list);
        EXPECT_EQ(r.status, 0) << c.pack;
        const std::string expected = "x.kob: " + c.heading + ", prefix 'DATA'\n";
        EXPECT_EQ(r.out.substr(0, expected.size()), expected) << c.pack;
        // The newlines on both sides make this match a whole line, not the tail of a longer one.
        EXPECT_NE(r.out.find("\n" + c.row + "DATA/a.txt\n"), std::string::npos) << c.pack << "\n"
                                                                                << r.out;
    }
    // Entries that are all empty decode alike under "0" and "1": the first is shown, and the tie.
    writeFile(dir / "empty/e", "");
    // Packed with "1" but listed as "0" below: with no method recorded, list can only report what
    // decodes the entries.
    ASSERT_EQ(runCommand("cd " + quotedPath(dir.path()) +
                         " && \"$KOB\" pack empty -o e.kob --format 2 --method 1")
                  .status,
              0);
    const auto r = runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" list e.kob");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "e.kob: version 2 (v1.2), method \"0\" (found by trying; others decode the entries "
              "alike), prefix 'DATA'");
}

TEST(ListCli, JsonEscapesAnyNameByte) {
    test::TempDir dir;
    {
        // Written through ArchiveWriter because a file on disk cannot carry these names on every
        // system; Windows allows neither quotes nor newlines in them. The block ends the writer
        // before kob opens the archive.
        ArchiveWriter writer;
        writer.openArchive(dir / "x.kob", "0", false, ArchiveVersion::v2);
        // Six bytes stored at offset 17 put the next entry at 23, the offset expected for it below
        // even though it is empty.
        writer.addEntry("DATA/caf\xC3\xA9.txt", bytesOf("coffee"));
        writer.addEntry("DATA/\x01\xE9\"q\\\n\xC2\x9B", {});  // ends in U+009B, a C1 control
        writer.closeArchive();
    }
    // The names are read as UTF-8, as written; on Windows the default would read them in the
    // ANSI code page. Bytes that are no UTF-8 are then shown as they are.
    const auto r = runCommand("cd " + quotedPath(dir.path()) +
                              " && \"$KOB\" list --json --method 0 --utf8-names x.kob");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.out,
        "{\n"
        "  \"archive\": \"x.kob\",\n"
        "  \"version\": 2,\n"
        "  \"method\": \"0\",\n"
        "  \"methodSource\": \"given\",\n"
        "  \"prefix\": \"DATA\",\n"
        "  \"entries\": [\n"
        "    {\"name\": \"DATA/caf\xC3\xA9.txt\", \"method\": \"0\", \"offset\": 17, \"stored\": "
        "6, "
        "\"original\": 6},\n"
        "    {\"name\": \"DATA/\\u0001\\u00e9\\\"q\\\\\\n\\u009b\", \"method\": \"0\", \"offset\": "
        "23, "
        "\"stored\": 0, \"original\": 0}\n"
        "  ],\n"
        "  \"totals\": {\"entries\": 2, \"stored\": 6, \"original\": 6}\n"
        "}\n");
    // The table shows the same name without letting it break the line.
    const auto table = runCommand("cd " + quotedPath(dir.path()) +
                                  " && \"$KOB\" list --method 0 --utf8-names x.kob");
    // Here control characters are escaped byte by byte, so U+009B becomes \xC2\x9B, and the
    // backslash is doubled to keep it apart from an escape. The quote and the stray E9 pass
    // through.
    EXPECT_NE(table.out.find("  DATA/\\x01\xE9\"q\\\\\\x0A\\xC2\\x9B\n"), std::string::npos)
        << table.out;
}

// Null stands for what cannot be known and 0 for a real count: without entries there is no prefix,
// and version 1 has no original sizes to add up, so that total is null while the stored total is
// 0.
TEST(ListCli, EmptyArchiveAsJsonAndVersion1Sizes) {
    test::TempDir dir;
    fs::create_directories(dir / "empty");
    ASSERT_EQ(
        runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" pack empty -o x.kob --format 1")
            .status,
        0);
    const auto r = runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" list --json x.kob");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "{\n  \"archive\": \"x.kob\",\n  \"version\": 1,\n  \"method\": null,\n"
              "  \"methodSource\": \"unknown\",\n  \"prefix\": null,\n  \"entries\": [],\n"
              "  \"totals\": {\"entries\": 0, \"stored\": 0, \"original\": null}\n}\n");
}

TEST(ListCli, FailuresGiveExitTwoAndOneLine) {
    test::TempDir dir;
    writeFile(dir / "text.kob", "this is no archive");
    // The explicit length 16 keeps the zero bytes, at which a plain C string would end. The header
    // puts an empty table at offset 16 (hex 10), so the file should end there; the added "x" makes
    // it 17 bytes long.
    writeFile(dir / "long.kob", std::string("KOB_v1.3\x10\0\0\0\0\0\0\0", 16) + "x");
    struct Case {
        std::string args;
        std::string err;
    };
    const Case cases[] = {
        {"none.kob", "kob: error: cannot open archive 'none.kob': " + test::notFoundText() + "\n"},
        {"text.kob",
         "kob: error: 'text.kob': offset 0: expected the magic \"KOB_\", found \"this\"\n"},
        {"long.kob",
         "kob: error: 'long.kob': offset 8: table offset 16 + table size 0 is 16, but the file is "
         "17 bytes long\n"},
    };
    for (const Case& c : cases) {
        const auto r = runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" list " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, c.err);
        // Nothing may reach standard output on failure, not even a heading, so a script never
        // reads half a listing.
        EXPECT_EQ(r.out, "") << c.args;
    }
    // A missing argument ends with the same status 2 as an unreadable archive; only part of the
    // message is compared.
    const auto noArchive = runCommand("\"$KOB\" list");
    EXPECT_EQ(noArchive.status, 2);
    EXPECT_NE(noArchive.err.find("ARCHIVE is required"), std::string::npos) << noArchive.err;
}

}  // namespace
}  // namespace kob
