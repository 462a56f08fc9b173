// The modder's round trip: list tells how an archive was packed (prefix, method, content
// hashes), `pack --like` repacks an extracted tree exactly as the original, `diff` names what
// differs, `update` changes entries without a repack and copies the others as stored.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_writer.h"
#include "archive/methods.h"
#include "support/archive_bytes.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::quotedPath;
using test::readFile;
using test::runCommand;
using test::writeFile;

// Gtest builds a new fixture for each test, so each starts in an empty folder. The tests share
// nothing but these helpers.
class ModdingCli : public ::testing::Test {
  protected:
    // Runs through a shell inside the test folder, so relative names in `args` show up unchanged
    // in kob's messages, and patterns in `args` need their own quotes. Only files carry over from
    // one call to the next.
    test::CommandResult kob(const std::string& args) {
        return runCommand("cd " + quotedPath(dir_.path()) + " && \"$KOB\" " + args);
    }
    // A small game tree: text, runs, a shader and a nested folder.
    void writeSource(const std::string& folder) {
        writeFile(dir_ / folder / "readme.txt", "hello");
        writeFile(dir_ / folder / "blank.bin", std::vector<std::uint8_t>(40, 0));
        writeFile(dir_ / folder / "shaders/fx.vert", "void main() { gl_Position = vec4(0); }\n");
        writeFile(dir_ / folder / "levels/one/map.dat", "aaaaaaaabbbbbbbbcccccccc");
    }
    test::TempDir dir_;
};

// The table and the JSON document both carry the hash (FNV-1a 64 of the decoded bytes); a
// one-byte change of a same-size file changes it.
TEST_F(ModdingCli, ListHashShowsAOneByteChange) {
    writeFile(dir_ / "src/a.txt", "hello");
    ASSERT_EQ(kob("pack src -o x.kob --format 2 --method 1").status, 0);
    auto r = kob("list --hash x.kob");
    EXPECT_EQ(r.status, 0) << r.err;
    // "hello" grows to 9 bytes under method 1, hence 180.0%. The total row leaves the hash column
    // blank.
    EXPECT_EQ(r.out,
              "x.kob: version 2 (v1.2), method \"1\" (found by trying), prefix 'DATA'\n"
              "method     stored   original   ratio  hash              name\n"
              "1               9          5  180.0%  a430d84680aabd0b  DATA/a.txt\n"
              "total           9          5  180.0%                    1 entry\n");
    const std::string before = kob("list --hash --json x.kob").out;
    EXPECT_NE(before.find("\"hash\": \"a430d84680aabd0b\"}"), std::string::npos) << before;

    // The new last letter keeps the length at 5, so sizes alone cannot show the change.
    writeFile(dir_ / "src/a.txt", "hellp");
    ASSERT_EQ(kob("pack src -o x.kob --format 2 --method 1").status, 0);
    const std::string after = kob("list --hash --json x.kob").out;
    EXPECT_EQ(after.find("a430d84680aabd0b"), std::string::npos);
    // Without --hash the two listings are alike: the hash is what tells them apart.
    EXPECT_NE(before, after);
}

// The prefix is the text before the first slash when all names share it. "/a.txt" and "/b/c.txt"
// share an empty one, shown as ''. DATA against MODS, or a name without a slash, gives none.
TEST_F(ModdingCli, ListNamesAnEmptyPrefixAndNone) {
    struct Case {
        std::vector<std::string> names;
        std::string prefix;
    };
    const Case cases[] = {
        {{"/a.txt", "/b/c.txt"}, "prefix ''"},
        {{"DATA/a.txt", "MODS/b.txt"}, "prefix none"},
        {{"DATA/a.txt", "loose.txt"}, "prefix none"},
    };
    for (const Case& c : cases) {
        // Written directly, since `kob pack` puts one prefix before all names and could not
        // produce the mixed cases.
        ArchiveWriter writer;
        writer.openArchive(dir_ / "x.kob", "0", false, ArchiveVersion::v3);
        for (const std::string& name : c.names) writer.addEntry(name, bytesOf("x"));
        writer.closeArchive();
        const auto r = kob("list x.kob");
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
                  "x.kob: version 3 (v1.3), a method per entry, " + c.prefix);
    }
}

// Extract, change one file, repack with --like: the result is what a pack of the changed tree
// with the original's options gives, and diff names the one entry.
TEST_F(ModdingCli, RoundTripWithLikeForEveryVersion) {
    writeSource("src");
    struct Case {
        std::string pack;
        std::string extract;  // what reading it needs
        std::string took;
    };
    // `took` is what --like reports: version 1 has its method from the header, version 2 has none
    // recorded and is solved by trying, and version 3 names no method as it has one per entry.
    const Case cases[] = {
        {"--format 1 --method 21 --record-method", "",
         "version 1, method \"21\" (recorded), prefix 'MOD'"},
        {"--format 2 --method 12", "", "version 2, method \"12\" (found by trying), prefix 'MOD'"},
        {"--format 3", "", "version 3, prefix 'MOD'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pack);
        // The loop reuses both folders, and fs::copy without an overwrite option fails on files
        // that already exist.
        fs::remove_all(dir_ / "x");
        fs::remove_all(dir_ / "changed");
        ASSERT_EQ(kob("pack src --prefix MOD -o a.kob " + c.pack).status, 0);
        ASSERT_EQ(kob("extract a.kob -C x " + c.extract).status, 0);
        writeFile(dir_ / "x/MOD/readme.txt", "HELLO");
        // Packs x/MOD and not x, because --like supplies the prefix MOD again and the names would
        // otherwise start with MOD/MOD.
        auto r = kob("pack x/MOD -o b.kob --like a.kob");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "kob: note: like 'a.kob': " + c.took + "\n");

        // The reference archive: the same edit made on a copy of the source and packed with the
        // options spelled out.
        fs::copy(dir_ / "src", dir_ / "changed", fs::copy_options::recursive);
        writeFile(dir_ / "changed/readme.txt", "HELLO");
        ASSERT_EQ(kob("pack changed --prefix MOD -o full.kob " + c.pack).status, 0);
        // Equal files mean that header, table, entry order and payloads all came out the same, not
        // just the decoded contents.
        EXPECT_EQ(readFile(dir_ / "b.kob"), readFile(dir_ / "full.kob"));

        r = kob("diff a.kob b.kob");
        // As with the usual diff tool, 1 means that differences were found and 2 is kept for
        // errors.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "differs: MOD/readme.txt (different bytes)\n");
    }
}

TEST_F(ModdingCli, LikeLeavesExplicitOptionsAndNeedsAKnownMethod) {
    writeSource("src");
    ASSERT_EQ(kob("pack src -o v2.kob --format 2 --method 2 --record-method").status, 0);
    auto r = kob("pack src -o b.kob --like v2.kob --method 1 --prefix GAME");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kob: note: like 'v2.kob': version 2\n");
    r = kob("list b.kob");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "b.kob: version 2 (v1.2), method \"1\" (recorded), prefix 'GAME'");

    ASSERT_EQ(kob("pack src -o v1.kob --format 1 --method 1").status, 0);
    r = kob("pack src -o c.kob --like v1.kob");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(
        r.err,
        "kob: error: --like 'v1.kob': 'v1.kob' is a version 1 archive whose header records "
        "no method string; give the method string that it was packed with (give pack --method)\n");
    EXPECT_FALSE(fs::exists(dir_ / "c.kob"));

    // An empty --like (an unset variable in a script) once packed with the defaults, exit 0.
    r = kob("pack src -o c.kob --like ''");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("kob: error: --like '': ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "c.kob"));
}

// The default prefix is DATA, so a file in x/DATA would be named DATA/DATA/... in the archive.
TEST_F(ModdingCli, PackWarnsWhenNamesWouldCarryThePrefixTwice) {
    writeSource("x/DATA");
    auto r = kob("pack x -o a.kob");
    // This is a warning, not an error: the archive is still packed.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "kob: warning: 'x' holds only the folder 'DATA', so every name will start with "
              "'DATA' twice; to pack its contents as DATA/..., run: kob pack 'x/DATA' ...\n");
    // Anything else beside it, or another prefix, and the names are what was meant.
    writeFile(dir_ / "x/.hidden", "left out by pack, so no reason to keep quiet");
    // A hidden file is not packed, so DATA is still the only thing pack sees and the warning has
    // to stay.
    test::makeHidden(dir_ / "x/.hidden");
    EXPECT_NE(kob("pack x -o a.kob").err, "");
    // With prefix GAME the names start with GAME/DATA/..., which repeats nothing.
    EXPECT_EQ(kob("pack x -o a.kob --prefix GAME").err, "");
    writeFile(dir_ / "x/other.txt", "o");
    EXPECT_EQ(kob("pack x -o a.kob").err, "");
}

TEST_F(ModdingCli, VerifyPointsAtTheFolderBelow) {
    writeSource("src");
    ASSERT_EQ(kob("pack src -o a.kob").status, 0);
    ASSERT_EQ(kob("extract a.kob -C x").status, 0);
    // Extraction wrote x/DATA/..., while --against expects the folder that holds the contents
    // below the prefix.
    auto r = kob("verify a.kob --against x");
    EXPECT_EQ(r.status, 1);
    const std::string hint =
        "kob: hint: 'x' holds only the folder 'DATA', which the names already start with; run: "
        "kob verify 'a.kob' --against 'x/DATA'\n";
    // Guards the subtraction below, which would wrap around for a shorter text and make substr
    // throw. It also requires kob to print something before the hint.
    ASSERT_GT(r.err.size(), hint.size());
    EXPECT_EQ(r.err.substr(r.err.size() - hint.size()), hint);
    EXPECT_EQ(kob("verify a.kob --against x/DATA").status, 0);
    // A real difference is not hidden behind the hint.
    writeFile(dir_ / "x/DATA/readme.txt", "HELLO");
    // With the right folder given, the changed file is reported without a hint, since another path
    // would not help.
    r = kob("verify a.kob --against x/DATA");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("hint"), std::string::npos);
}

TEST_F(ModdingCli, DiffNamesEachKindOfDifference) {
    writeFile(dir_ / "a/same.txt", "aaaaaaaaaaaaaaaa");
    writeFile(dir_ / "a/changed.txt", "one");
    writeFile(dir_ / "a/gone.txt", "g");
    writeFile(dir_ / "b/same.txt", "aaaaaaaaaaaaaaaa");
    writeFile(dir_ / "b/changed.txt", "two");
    writeFile(dir_ / "b/new.txt", "n");
    // The two archives use different methods, so even same.txt is stored differently in them.
    ASSERT_EQ(kob("pack a -o a.kob --format 2 --method 1 --record-method").status, 0);
    ASSERT_EQ(kob("pack b -o b.kob --format 2 --method 2 --record-method").status, 0);
    auto r = kob("diff a.kob b.kob");
    EXPECT_EQ(r.status, 1);
    // Without --stored only decoded bytes count, so same.txt is not listed. Names of the first
    // archive come first, and those found only in the second follow at the end.
    EXPECT_EQ(r.out,
              "differs: DATA/changed.txt (different bytes)\n"
              "only in a.kob: DATA/gone.txt\n"
              "only in b.kob: DATA/new.txt\n");
    r = kob("diff a.kob b.kob --stored --json");
    EXPECT_EQ(r.status, 1);
    // --stored adds same.txt, whose 16 equal bytes take 2 bytes under method 1 and 9 under method
    // 2. A changed entry keeps the kind "content" though its stored form differs too. "compared"
    // counts the two names that both archives hold, not the four differences.
    EXPECT_EQ(r.out,
              "{\n  \"first\": \"a.kob\",\n  \"second\": \"b.kob\",\n  \"differences\": [\n"
              "    {\"name\": \"DATA/changed.txt\", \"kind\": \"content\", \"first\": {\"method\": "
              "\"1\", \"stored\": 5}, \"second\": {\"method\": \"2\", \"stored\": 9}},\n"
              "    {\"name\": \"DATA/gone.txt\", \"kind\": \"onlyInFirst\"},\n"
              "    {\"name\": \"DATA/same.txt\", \"kind\": \"stored\", \"first\": {\"method\": "
              "\"1\", \"stored\": 2}, \"second\": {\"method\": \"2\", \"stored\": 9}},\n"
              "    {\"name\": \"DATA/new.txt\", \"kind\": \"onlyInSecond\"}\n"
              "  ],\n  \"compared\": 2,\n  \"equal\": false\n}\n");

    // The same bytes under another method: equal unless --stored asks.
    ASSERT_EQ(kob("pack a -o c.kob --format 2 --method 21 --record-method").status, 0);
    r = kob("diff a.kob c.kob");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a.kob and c.kob hold the same entries\n");
    EXPECT_EQ(kob("diff a.kob c.kob --stored").status, 1);
    r = kob("diff a.kob none.kob");
    EXPECT_EQ(r.status, 2);
    // Only the start is compared, as the rest of the message is the system's text. rfind with
    // position 0 tests for a prefix.
    EXPECT_EQ(r.err.rfind("kob: error: cannot open archive 'none.kob': ", 0), 0u) << r.err;
}

// A table that repeats a name: the k-th entry of the name in one archive is compared with the
// k-th in the other, so an extra one is a difference and not hidden behind the first.
TEST_F(ModdingCli, DiffComparesEachEntryOfARepeatedName) {
    using test::Entry;
    const std::vector<Entry> once = {{"DATA/a.txt", bytesOf("hello")}};
    const std::vector<Entry> twice = {{"DATA/a.txt", bytesOf("hello")},
                                      {"DATA/a.txt", bytesOf("other")}};
    const std::vector<Entry> twiceChanged = {{"DATA/a.txt", bytesOf("hello")},
                                             {"DATA/a.txt", bytesOf("xther")}};
    struct Case {
        std::vector<Entry> first, second;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {twice, once, 1, "only in one.kob: DATA/a.txt, entry 2 of that name\n"},
        {once, twice, 1, "only in two.kob: DATA/a.txt, entry 2 of that name\n"},
        {twice, twiceChanged, 1, "differs: DATA/a.txt, entry 2 of that name (different bytes)\n"},
        {twice, twice, 0, "one.kob and two.kob hold the same entries\n"},
    };
    for (const Case& c : cases) {
        writeFile(dir_ / "one.kob", test::writeArchive(ArchiveVersion::v3, "", c.first));
        writeFile(dir_ / "two.kob", test::writeArchive(ArchiveVersion::v3, "", c.second));
        const auto r = kob("diff one.kob two.kob");
        EXPECT_EQ(r.status, c.status) << c.out;
        EXPECT_EQ(r.out, c.out);
    }
    writeFile(dir_ / "one.kob", test::writeArchive(ArchiveVersion::v3, "", once));
    EXPECT_EQ(kob("diff one.kob two.kob --json").out,
              "{\n  \"first\": \"one.kob\",\n  \"second\": \"two.kob\",\n  \"differences\": [\n"
              "    {\"name\": \"DATA/a.txt\", \"kind\": \"onlyInSecond\", \"occurrence\": 2}\n"
              "  ],\n  \"compared\": 1,\n  \"equal\": false\n}\n");
}

// A table that repeats a name (another writer's): a change to the name changes every entry of
// it. Removing the first alone left the second under the name, which extract then gave; the
// update said the entry was removed.
TEST_F(ModdingCli, UpdateChangesEveryEntryOfARepeatedName) {
    using test::Entry;
    writeFile(dir_ / "new.txt", "NEW");
    writeFile(dir_ / "from/a.txt", "first");
    writeFile(dir_ / "from/b.txt", "bbb");
    struct Case {
        std::string args;
        std::string out;  // up to the sizes
        std::string bytes;
    };
    const Case cases[] = {
        {"--remove DATA/a.txt",
         "removed DATA/a.txt\nremoved DATA/a.txt\nupdated a.kob: 1 kept as stored, 0 replaced, 0 "
         "added, 2 removed",
         "bbb"},
        {"--replace DATA/a.txt=new.txt",
         "replaced DATA/a.txt\nreplaced DATA/a.txt\nupdated a.kob: 1 kept as stored, 2 replaced, "
         "0 added, 0 removed",
         "NEWbbbNEW"},
        // The folder's file matches the first entry of its name, not the second.
        {"--from from",
         "replaced DATA/a.txt\nreplaced DATA/a.txt\nupdated a.kob: 1 kept as stored, 2 replaced, "
         "0 added, 0 removed",
         "firstbbbfirst"},
    };
    for (const ArchiveVersion version :
         {ArchiveVersion::v1, ArchiveVersion::v2, ArchiveVersion::v3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.args);
            writeFile(dir_ / "a.kob", test::writeArchive(version, "0",
                                                         {{"DATA/a.txt", bytesOf("first")},
                                                          {"DATA/b.txt", bytesOf("bbb")},
                                                          {"DATA/a.txt", bytesOf("second")}}));
            const std::string method = version == ArchiveVersion::v3 ? "" : " --method 0";
            const auto r = kob("update a.kob " + c.args + method);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.substr(0, r.out.find(';')), c.out);
            EXPECT_EQ(kob("extract a.kob -O" + method).out, c.bytes);
        }
    }
}

// update against a full repack of the changed tree, byte for byte, for every version: a
// replaced entry in its place, a removed one gone, an added one at the end (its name sorts
// last, so that the repack puts it there too).
TEST_F(ModdingCli, UpdateEqualsAFullRepack) {
    writeSource("src");
    // The version 2 archive records no method and update is given none, so it has to find 21 by
    // itself to code the new entries as the full repack does.
    const std::string versions[] = {"--format 1 --method 12 --record-method",
                                    "--format 2 --method 21", "--format 3"};
    for (const std::string& options : versions) {
        SCOPED_TRACE(options);
        fs::remove_all(dir_ / "changed");
        ASSERT_EQ(kob("pack src -o a.kob " + options).status, 0);
        fs::copy(dir_ / "src", dir_ / "changed", fs::copy_options::recursive);
        writeFile(dir_ / "changed/readme.txt", "bye");
        writeFile(dir_ / "changed/zz.xml", "<new/>");
        fs::remove(dir_ / "changed/blank.bin");
        ASSERT_EQ(kob("pack changed -o full.kob " + options).status, 0);

        auto r =
            kob("update a.kob -o b.kob --replace DATA/readme.txt=changed/readme.txt "
                "--add DATA/zz.xml=changed/zz.xml --remove DATA/blank.bin");
        EXPECT_EQ(r.status, 0) << r.err;
        // The four source files split into 2 kept, 1 replaced and 1 removed, and the added one is
        // extra. The text after the semicolon is left out of the comparison.
        EXPECT_EQ(r.out.substr(0, r.out.find(';')),
                  "replaced DATA/readme.txt\nadded DATA/zz.xml\nremoved DATA/blank.bin\n"
                  "updated b.kob: 2 kept as stored, 1 replaced, 1 added, 1 removed");
        EXPECT_EQ(readFile(dir_ / "b.kob"), readFile(dir_ / "full.kob"));

        // --from finds the same changes by itself, but cannot know of the removal.
        r = kob("update a.kob -o c.kob --from changed");
        EXPECT_EQ(r.status, 0) << r.err;
        // blank.bin is missing from the folder but still in the archive, so it counts as kept: 3
        // and not 2.
        EXPECT_EQ(r.out.substr(0, r.out.find(';')),
                  "replaced DATA/readme.txt\nadded DATA/zz.xml\n"
                  "updated c.kob: 3 kept as stored, 1 replaced, 1 added, 0 removed");
        // Without -o update rewrites the archive in place. Removing blank.bin as a second step has
        // to give the same bytes as doing it all at once.
        EXPECT_EQ(kob("update c.kob --remove DATA/blank.bin").status, 0);
        EXPECT_EQ(readFile(dir_ / "c.kob"), readFile(dir_ / "full.kob"));
    }
}

// Untouched entries are copied as stored, not coded again: an entry another writer stored, that
// kob would run-length code, stays stored.
TEST_F(ModdingCli, UpdateCopiesUntouchedPayloads) {
    {
        ArchiveWriter writer;
        writer.openArchive(dir_ / "a.kob", "0", false, ArchiveVersion::v3);
        // `appendEntry` takes a payload that is already coded, where `addEntry` takes plain bytes.
        // Storing the 64 equal bytes raw therefore needs `originalSize` set by hand.
        EncodedEntry entry;
        entry.name = "DATA/runs.bin";
        entry.payload.assign(64, 'r');
        entry.originalSize = 64;
        writer.appendEntry(entry);
        writer.closeArchive();
    }
    writeFile(dir_ / "new.txt", "new");
    const std::vector<std::uint8_t> before = readFile(dir_ / "a.kob");
    ASSERT_EQ(kob("update a.kob --add DATA/new.txt=new.txt").status, 0);
    const std::vector<std::uint8_t> after = readFile(dir_ / "a.kob");
    // The header's table fields change; the payload of the first entry follows it unchanged.
    ASSERT_GT(after.size(), before.size());
    // The payload starts right behind the 16-byte header. The size check above makes sure that
    // `after` is long enough for this range.
    EXPECT_TRUE(std::equal(before.begin() + 16, before.begin() + 16 + 64, after.begin() + 16));
    // The row confirms it from the table's side: method 0 with 64 of 64 bytes, where run-length
    // coding would have shrunk the run.
    EXPECT_NE(kob("list a.kob").out.find("\n0              64         64  100.0%  DATA/runs.bin\n"),
              std::string::npos);
}

// Each --add, --replace and --remove names one entry word for word: one whose name starts with
// '[' and ends with ']' is not read as a list of names.
TEST_F(ModdingCli, UpdateTakesANameInBracketsAsItIs) {
    {
        ArchiveWriter writer;
        writer.openArchive(dir_ / "a.kob", "0", false, ArchiveVersion::v3);
        for (const char* name : {"[ab]", "[cd]", "ab"}) writer.addEntry(name, bytesOf(name));
        writer.closeArchive();
    }
    writeFile(dir_ / "new.txt", "new");
    const auto r =
        kob("update a.kob --remove '[ab]' --replace '[cd]=new.txt' --add '[x,y]=new.txt'");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string listed = kob("list a.kob").out;
    EXPECT_EQ(listed.find("  [ab]\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("  ab\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("  [x,y]\n"), std::string::npos) << listed;
    EXPECT_EQ(kob("extract a.kob -O '?cd?'").out, "new");  // the entry "[cd]"
}

// The output of an update from a folder, written inside that folder, is no file of it: a second
// run neither adds nor replaces it, as pack leaves out its own archive.
TEST_F(ModdingCli, UpdateFromAFolderLeavesItsOutputOut) {
    writeFile(dir_ / "d/a.txt", "one");
    ASSERT_EQ(kob("pack d -o d/out.kob").status, 0);
    writeFile(dir_ / "d/b.txt", "two");
    for (int run = 0; run < 2; ++run) {
        const auto r = kob("update d/out.kob --from d -o d/new.kob");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("added DATA/b.txt\nupdated d/new.kob: 1 kept as stored, 0 replaced, "
                              "1 added, 0 removed;",
                              0),
                  0u)
            << r.out;
    }
    EXPECT_EQ(kob("extract d/new.kob -O").out, "onetwo");

    // A file of the folder that is no archive, named as the output, would be left out of the
    // walk and then replaced: lost from the folder and the archive alike, as pack refuses.
    const auto r = kob("update d/out.kob --from d -o d/b.txt");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "kob: error: cannot write archive 'd/b.txt': it is a file of the folder 'd', not an "
              "archive, and replacing it would lose it from both the folder and the archive\n");
    EXPECT_EQ(readFile(dir_ / "d/b.txt"), bytesOf("two"));
}

// The extraction folder given where the prefix folder inside it was meant: every file would be
// added again below a second prefix, and the one that changed would replace nothing.
TEST_F(ModdingCli, UpdateFromTheFolderAboveThePrefixIsRefused) {
    writeFile(dir_ / "src/c.txt", "one");
    ASSERT_EQ(kob("pack src -o g.kob").status, 0);
    ASSERT_EQ(kob("extract g.kob -C x").status, 0);
    writeFile(dir_ / "x/DATA/c.txt", "changed");
    const std::vector<std::uint8_t> before = readFile(dir_ / "g.kob");
    const auto r = kob("update g.kob --from x");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "kob: error: 'x' holds only the folder 'DATA', which the names of 'g.kob' already "
              "start with, so its files would be added below 'DATA/DATA'; update from 'x/DATA' "
              "instead\n");
    EXPECT_EQ(readFile(dir_ / "g.kob"), before);
    EXPECT_EQ(kob("update g.kob --from x/DATA").status, 0);
    EXPECT_EQ(kob("extract g.kob -O").out, "changed");
}

TEST_F(ModdingCli, UpdateRefusesChangesThatDoNotFit) {
    writeSource("src");
    writeFile(dir_ / "from/blank.bin/x", "a folder where the archive has a file");
    ASSERT_EQ(kob("pack src -o a.kob").status, 0);
    const std::vector<std::uint8_t> before = readFile(dir_ / "a.kob");
    struct Case {
        std::string args;
        std::string err;
    };
    const Case cases[] = {
        {"--add DATA/readme.txt=src/readme.txt",
         "kob: error: 'a.kob': 'DATA/readme.txt' is already an entry (use --replace)\n"},
        {"--replace DATA/nothing.txt=src/readme.txt",
         "kob: error: 'a.kob': 'DATA/nothing.txt' is no entry (use --add)\n"},
        {"--remove DATA/nothing.txt", "kob: error: 'a.kob': 'DATA/nothing.txt' is no entry\n"},
        {"--replace DATA/readme.txt",
         "kob: error: --replace 'DATA/readme.txt': expected NAME=FILE\n"},
        {"--remove DATA/readme.txt --replace DATA/readme.txt=src/readme.txt",
         "kob: error: 'a.kob': 'DATA/readme.txt' is named by more than one change\n"},
        {"", "kob: error: nothing to do: give --add, --replace, --remove or --from\n"},
        // A file to add that never was a regular one did not change into something else.
        {"--add DATA/n=src",
         "kob: error: 'src' is not a regular file but a folder; it was not read\n"},
        {"--remove DATA/readme.txt --exclude '*.txt'",
         "kob: error: --exclude leaves files out of the walk of --from, and there is none\n"},
        // An empty -o (an unset variable in a script) once rewrote the archive itself.
        {"--remove DATA/readme.txt -o ''", "kob: error: no archive path given\n"},
        // So did an empty --from: the walk was left out and the rest reported as updated.
        {"--remove DATA/readme.txt --from ''", "kob: error: --from '': no folder given\n"},
        {"--add DATA/" + std::string(260, 'n') + "=src/readme.txt",
         "kob: error: entry name 'DATA/" + std::string(260, 'n') +
             "' is 265 bytes long; an archive holds names of at most 259 bytes\n"},
        // Names that extraction and verify would refuse, with their reason.
        {"--add ../../evil=src/readme.txt",
         "kob: error: 'a.kob': '../../evil': holds a '..' component; extraction would refuse "
         "it\n"},
        {"--add 'DATA\\win=src/readme.txt'",
         "kob: error: 'a.kob': 'DATA\\\\win': holds a backslash; extraction would refuse it\n"},
        {"--add DATA/levels=src/readme.txt",
         "kob: error: 'a.kob': 'DATA/levels': is a folder of an earlier entry, "
         "'DATA/levels/one/map.dat'; extraction would refuse it\n"},
        {"--add DATA/readme.txt/x=src/readme.txt",
         "kob: error: 'a.kob': 'DATA/readme.txt/x': its folder 'DATA/readme.txt' is the file of "
         "an earlier entry, 'DATA/readme.txt'; extraction would refuse it\n"},
        {"--add DATA//./readme.txt=src/readme.txt",
         "kob: error: 'a.kob': 'DATA//./readme.txt': has the same path as an earlier entry, "
         "'DATA/readme.txt'; extraction would refuse it\n"},
        {"--add DATA/new=src/readme.txt --add DATA/new/x=src/readme.txt",
         "kob: error: 'a.kob': 'DATA/new/x': its folder 'DATA/new' is the file of an earlier "
         "entry, 'DATA/new'; extraction would refuse it\n"},
        {"--from from",
         "kob: error: 'a.kob': 'DATA/blank.bin/x': its folder 'DATA/blank.bin' is the file of an "
         "earlier entry, 'DATA/blank.bin'; extraction would refuse it\n"},
    };
    for (const Case& c : cases) {
        const auto r = kob("update a.kob " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readFile(dir_ / "a.kob"), before);
    }
    auto r = kob("update a.kob --replace DATA/readme.txt=missing.txt");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("kob: error: ", 0), 0u);
    EXPECT_NE(r.err.find("missing.txt"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir_ / "a.kob"), before);

    // The paths are those of the new table: once the file is removed, its name is free to be a
    // folder.
    r = kob("update a.kob -o b.kob --remove DATA/blank.bin --from from");
    EXPECT_EQ(r.status, 0) << r.err;
    r = kob("verify b.kob");
    EXPECT_EQ(r.status, 0) << r.err;
}

// A file that the walk of --from finds but that cannot be held is skipped and named, as pack
// skips it, and the rest is updated (exit 1): one too large for an entry (sparse, so cheap),
// both beside an entry and new. Version 1 keeps no original sizes, so there the file is
// compared by its bytes; version 3 sees the sizes differ and reads it only to code it.
TEST_F(ModdingCli, UpdateFromSkipsFilesThatCannotBeHeld) {
    const std::string versions[] = {"--format 1 --method 12 --record-method", "--format 3"};
    for (const std::string& options : versions) {
        SCOPED_TRACE(options);
        fs::remove_all(dir_ / "t");
        writeFile(dir_ / "t/a.txt", "a");
        writeFile(dir_ / "t/keep.txt", "k");
        ASSERT_EQ(kob("pack t -o a.kob " + options).status, 0);
        const std::vector<std::uint8_t> before = readFile(dir_ / "a.kob");
        fs::resize_file(dir_ / "t/a.txt", std::uint64_t{2} << 30);
        writeFile(dir_ / "t/huge.bin", "");
        fs::resize_file(dir_ / "t/huge.bin", std::uint64_t{2} << 30);
        const std::string skipped =
            "kob: skipped 't/a.txt': is 2147483648 bytes long; an archive holds files below "
            "2 GiB\n"
            "kob: skipped 't/huge.bin': is 2147483648 bytes long; an archive holds files below "
            "2 GiB\n"
            "kob: 2 file(s) or folder(s) skipped; see above\n";

        // Every change skipped: the archive is written as it was.
        auto r = kob("update a.kob --from t");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, skipped);
        EXPECT_EQ(r.out.substr(0, r.out.find(';')),
                  "updated a.kob: 2 kept as stored, 0 replaced, 0 added, 0 removed");
        EXPECT_EQ(readFile(dir_ / "a.kob"), before);

        writeFile(dir_ / "t/b.txt", "b");
        r = kob("update a.kob -o b.kob --from t");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, skipped);
        EXPECT_EQ(r.out.substr(0, r.out.find(';')),
                  "added DATA/b.txt\nupdated b.kob: 2 kept as stored, 0 replaced, 1 added, "
                  "0 removed");
        EXPECT_EQ(kob("extract b.kob -O").out, "akb");

        // Named by a change, the same file fails the whole update: it was asked for exactly.
        for (const std::string change :
             {"--replace DATA/a.txt=t/a.txt", "--add DATA/huge.bin=t/huge.bin"}) {
            r = kob("update a.kob " + change + " --from t");
            EXPECT_EQ(r.status, 2) << change;
            EXPECT_NE(r.err.find("kob: error: '" + change.substr(change.find('=') + 1) +
                                 "' is 2147483648 bytes long; an archive holds files below 2 "
                                 "GiB\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(readFile(dir_ / "a.kob"), before);
        }
    }
}

TEST_F(ModdingCli, PackSaysWhatItsOptionsCannotDo) {
    writeFile(dir_ / "src/a.txt", "a");
    {
        ArchiveWriter writer;  // every name below "..", as another writer may have made them
        writer.openArchive(dir_ / "up.kob", "0", false, ArchiveVersion::v3);
        writer.addEntry("../a.txt", bytesOf("a"));
        writer.closeArchive();
    }
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"pack src out.kob", 2,
         "kob: error: pack takes one SOURCE folder, but 'out.kob' follows it; to name the "
         "archive, use -o out.kob\n"},
        {"pack src -o a.kob --method 2", 0,
         "kob: warning: --method does nothing with --format 3, which chooses a method for each "
         "entry\n"},
        {"pack src -o a.kob --record-method", 0,
         "kob: warning: --record-method does nothing with --format 3, which chooses a method for "
         "each entry\n"},
        {"pack src -o a.kob --format 2 --method 1x2", 0,
         "kob: warning: the method string \"1x2\" holds characters other than 0, 1 and 2; they do "
         "nothing\n"},
        // A method field of length 0 reads as none recorded.
        {"pack src -o a.kob --format 1 --method 0 --record-method", 0,
         "kob: warning: --record-method cannot record the method string \"0\": the header then "
         "holds none, and readers must be given --method \"0\"\n"},
        {"pack src -o a.kob --format 2 --method '' --record-method", 0,
         "kob: warning: --record-method cannot record the method string \"\": the header then "
         "holds none, and readers must be given --method \"\"\n"},
        {"pack src -o a.kob --format 4", 2,
         "kob: error: --format: 4 not in {1,2,3} (see kob --help)\n"},
        // A prefix under which extraction would refuse every entry packs nothing.
        {"pack src -o out.kob --prefix ../up", 2,
         "kob: error: --prefix '../up': holds a '..' component; extraction would refuse every "
         "entry\n"},
        {"pack src -o out.kob --prefix 'mods\\main'", 2,
         "kob: error: --prefix 'mods\\\\main': holds a backslash; extraction would refuse every "
         "entry\n"},
        {"pack src -o out.kob --like up.kob", 2,
         "kob: note: like 'up.kob': version 3, prefix '..'\n"
         "kob: error: --like 'up.kob': its prefix '..': holds a '..' component; extraction would "
         "refuse every entry (give --prefix)\n"},
        // Names that start with '/' or a drive letter lose it on extraction, with a note.
        {"pack src -o a.kob --prefix ''", 0, ""},
        {"pack src -o a.kob --prefix C:/games", 0, ""},
    };
    for (const Case& c : cases) {
        const auto r = kob(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.kob"));
}

// Wildcards keep to a folder but for "**"; -O writes the bytes of what is taken, in table order.
TEST_F(ModdingCli, PatternsAndStandardOutput) {
    {
        // Each entry holds one letter of its own, so the output spells out which entries were
        // taken and in what order.
        ArchiveWriter writer;
        writer.openArchive(dir_ / "x.kob", "0", false, ArchiveVersion::v3);
        writer.addEntry("DATA/shaders/a.vert", bytesOf("A"));
        writer.addEntry("DATA/shaders/b.frag", bytesOf("B"));
        writer.addEntry("DATA/shaders/old/c.vert", bytesOf("C"));
        writer.addEntry("DATA/x.txt", bytesOf("X"));
        writer.closeArchive();
    }
    struct Case {
        std::string names;
        std::string out;
    };
    // "*.vert" stays in shaders and finds only A, while "**" also goes into old and adds C. Asking
    // for x.txt before b.frag still gives "BX", the table's order. A plain folder name takes what
    // lies below it, and no name takes everything. The single quotes keep the shell from expanding
    // the patterns.
    const Case cases[] = {
        {"'DATA/shaders/*.vert'", "A"},  {"'DATA/**/*.vert'", "AC"},
        {"'DATA/shaders/[ab].*'", "AB"}, {"DATA/x.txt DATA/shaders/b.frag", "BX"},
        {"DATA/shaders/old", "C"},       {"", "ABCX"},
    };
    for (const Case& c : cases) {
        const auto r = kob("extract x.kob -O " + c.names);
        EXPECT_EQ(r.status, 0) << c.names;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out) << c.names;
    }
    // A pattern that matches nothing is reported and gives status 1, but the names that do match
    // are still written, so "X" comes out.
    auto r = kob("extract x.kob --to-stdout 'DATA/*.png' DATA/x.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "X");
    EXPECT_EQ(r.err, "kob: 'x.kob': no entry named 'DATA/*.png'\nkob: 1 problem(s); see above\n");

    r = kob("extract x.kob -C out 'DATA/shaders/*'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir_ / "out/DATA/shaders/a.vert"), bytesOf("A"));
    EXPECT_EQ(readFile(dir_ / "out/DATA/shaders/b.frag"), bytesOf("B"));
    // The last "*" does not reach into old, although naming that folder without a wildcard would
    // take its contents.
    EXPECT_FALSE(fs::exists(dir_ / "out/DATA/shaders/old"));

    r = kob("list x.kob 'DATA/**.vert'");
    EXPECT_EQ(r.status, 0);
    // The totals cover only the entries the pattern picked: 7 + 7 stored bytes for 2 original
    // ones, not all four entries. The heading line is skipped.
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
              "method     stored   original   ratio  name\n"
              "2               7          1  700.0%  DATA/shaders/a.vert\n"
              "2               7          1  700.0%  DATA/shaders/old/c.vert\n"
              "total          14          2  700.0%  2 entries\n");
}

// Version 1 keeps no original sizes, so a wrong --method would decode to garbage; a payload that
// is no stream of the method's first step, or that fails to decode, shows it wrong.
// Version 2: an update codes its entries with the archive's method string and writes it into the
// header, so one given against the recorded one must decode the entries kept, and a guess that
// other method strings tie with (entries that are all empty) is not taken for new ones.
TEST_F(ModdingCli, UpdateCodesOnlyWithAMethodThatFitsTheEntries) {
    writeFile(dir_ / "src/a.txt", "hello hello");
    writeFile(dir_ / "empty/e", "");
    writeFile(dir_ / "new.txt", "aaaaaaaaaaaaaaaa");
    ASSERT_EQ(kob("pack src -o r.kob --format 2 --method 21 --record-method").status, 0);
    ASSERT_EQ(kob("pack empty -o e.kob --format 2 --method 1").status, 0);
    struct Case {
        std::string args;
        std::string err;  // a part of the message
    };
    const Case cases[] = {
        {"update r.kob --add DATA/n.txt=new.txt --method 1",
         "the method string \"1\" cannot be right: 'r.kob': 'DATA/a.txt'"},
        {"update e.kob --add DATA/n.txt=new.txt",
         "'e.kob': its entries decode alike under more than one method string"},
        {"pack src -o like.kob --like e.kob",
         "--like 'e.kob': its entries decode alike under more than one method string"},
    };
    const std::vector<std::uint8_t> recorded = readFile(dir_ / "r.kob");
    const std::vector<std::uint8_t> empty = readFile(dir_ / "e.kob");
    for (const Case& c : cases) {
        const auto r = kob(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(readFile(dir_ / "r.kob"), recorded);
    EXPECT_EQ(readFile(dir_ / "e.kob"), empty);
    EXPECT_FALSE(fs::exists(dir_ / "like.kob"));
    // The method string that made them is taken.
    ASSERT_EQ(kob("update r.kob --add DATA/n.txt=new.txt --method 21").status, 0);
    ASSERT_EQ(kob("update e.kob --add DATA/n.txt=new.txt --method 1").status, 0);
    EXPECT_EQ(kob("verify r.kob").status, 0);
    EXPECT_EQ(kob("verify e.kob --method 1").status, 0);
}

TEST_F(ModdingCli, Version1RefusesAMethodThatCannotBeRight) {
    writeFile(dir_ / "src/a.txt", "hello, hello, hello");
    writeFile(dir_ / "src/b.bin", std::vector<std::uint8_t>(300, 7));
    ASSERT_EQ(kob("pack src -o x.kob --format 1 --method 0").status, 0);
    struct Case {
        std::string method;
        std::string why;
    };
    const Case cases[] = {
        {"2",
         "'x.kob': 'DATA/a.txt' is 19 bytes, not the 227380515 that its rank-prefix header "
         "gives"},
        {"21",
         "'x.kob': 'DATA/a.txt' is 19 bytes, not the 227380515 that its rank-prefix header "
         "gives"},
        {"1",
         "'x.kob': 'DATA/a.txt' (19 bytes at 17, method \"1\"): run-length decoding failed: "
         "stream is truncated"},
    };
    for (const Case& c : cases) {
        auto r = kob("extract x.kob -C out --method " + c.method);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "kob: error: the method string \"" + c.method +
                             "\" cannot be right: " + c.why + "; nothing extracted\n");
        EXPECT_FALSE(fs::exists(dir_ / "out"));
        r = kob("verify x.kob --method " + c.method);
        EXPECT_EQ(r.status, 2);
        // An update would code its entry with it and leave the others undecodable.
        const std::vector<std::uint8_t> before = readFile(dir_ / "x.kob");
        r = kob("update x.kob --add DATA/c.txt=src/a.txt --method " + c.method);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("the method string \"" + c.method + "\" cannot be right: " + c.why +
                             "; 'x.kob' was not updated"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(readFile(dir_ / "x.kob"), before);
    }
    EXPECT_EQ(kob("extract x.kob -C out --method 0").status, 0);
    EXPECT_EQ(readFile(dir_ / "out/DATA/b.bin"), std::vector<std::uint8_t>(300, 7));
}

}  // namespace
}  // namespace kob
