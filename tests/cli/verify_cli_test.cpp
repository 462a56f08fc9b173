// `kob verify`: a sound archive passes; damage to the structure or to a payload is named; and
// with --against, every difference from the source folder as `kob pack` walks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "archive/archive_writer.h"
#include "support/run_command.h"
#include "support/system_text.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::quotedPath;
using test::readFile;
using test::runCommand;
using test::writeFile;

// A source folder packed into x.kob beside it, with the working folder as the root of both.
class VerifyCli : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(dir_ / "src/a.txt", "alpha alpha alpha");
        writeFile(dir_ / "src/c.txt", "charlie");
        writeFile(dir_ / "src/sub/b.bin", std::vector<std::uint8_t>(300, 7));
        writeFile(dir_ / "src/.hidden", "never packed");
        test::makeHidden(dir_ / "src/.hidden");
    }
    test::CommandResult kob(const std::string& args) {
        return runCommand("cd " + quotedPath(dir_.path()) + " && \"$KOB\" " + args);
    }
    void pack(const std::string& args = "") {
        const auto r = kob("pack src -o x.kob " + args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    test::TempDir dir_;
};

TEST_F(VerifyCli, SoundArchivePassesAloneAndAgainstItsSource) {
    pack();
    auto r = kob("verify x.kob");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "x.kob: OK, 3 entries\n");
    r = kob("verify x.kob --against src");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "x.kob: OK, 3 entries, the same as src\n");

    // The same prefix and excludes as pack; and an archive inside its own source is no entry.
    ASSERT_EQ(
        kob("pack src -o src/in.kob --prefix pak/main --exclude '*.bin' --format 2 --method 21")
            .status,
        0);
    r = kob("verify src/in.kob --against src --prefix pak/main --exclude '*.bin'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "src/in.kob: OK, 2 entries, the same as src\n");
}

TEST_F(VerifyCli, NamesLimitTheCheckToTheEntriesAndFilesTheyTake) {
    pack();
    writeFile(dir_.path() / "src/c.txt", "charlie!");   // differs, but not selected
    writeFile(dir_.path() / "src/sub/new.bin", "new");  // missing, and selected
    writeFile(dir_.path() / "src/new.txt", "new");      // missing, not selected
    auto r = kob("verify x.kob --against src 'DATA/a.txt' 'DATA/**/*.bin'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "kob: 'x.kob': 'DATA/sub/new.bin': missing from the archive (source "
              "'src/sub/new.bin')\n"
              "kob: 'x.kob': 1 problem(s) found\n");
    r = kob("verify x.kob DATA/sub 'DATA/*.txt'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "x.kob: OK, 3 entries\n");
    r = kob("verify x.kob DATA/a.txt 'DATA/*.png'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "kob: 'x.kob': no entry named 'DATA/*.png'\n"
              "kob: 'x.kob': 1 problem(s) found\n");
}

TEST_F(VerifyCli, AgainstNamesChangedMissingAndExtraFiles) {
    pack();
    writeFile(dir_.path() / "src/a.txt", "alpHa alpha alpha");  // one byte changed
    writeFile(dir_.path() / "src/c.txt", "charlie!");           // one byte longer
    fs::remove(dir_.path() / "src/sub/b.bin");                  // only in the archive now
    writeFile(dir_.path() / "src/new.txt", "new");              // missing from the archive
    const auto r = kob("verify x.kob --against src");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "kob: 'x.kob': 'DATA/a.txt': differs from 'src/a.txt' at byte 3\n"
              "kob: 'x.kob': 'DATA/c.txt': 7 bytes, but 'src/c.txt' has 8\n"
              "kob: 'x.kob': 'DATA/sub/b.bin': not in the source folder 'src'\n"
              "kob: 'x.kob': 'DATA/new.txt': missing from the archive (source 'src/new.txt')\n"
              "kob: 'x.kob': 4 problem(s) found\n");

    // Another prefix makes every entry differ by name.
    const auto prefixed = kob("verify x.kob --against src --prefix OTHER");
    EXPECT_EQ(prefixed.status, 1);
    EXPECT_NE(prefixed.err.find("kob: 'x.kob': 'OTHER/a.txt': missing from the archive"),
              std::string::npos);
}

TEST_F(VerifyCli, DamageIsFoundWithoutTheSource) {
    pack("--format 2 --method 1");
    // Payloads 19 + 9 + 4 bytes from offset 17; the table at 49 starts with DATA/a.txt, whose
    // original size follows its name length, name, offset and stored size.
    std::vector<std::uint8_t> bytes = readFile(dir_.path() / "x.kob");
    ASSERT_EQ(bytes[9], 49);
    ASSERT_EQ(bytes[49 + 20], 17);
    bytes[49 + 20] = 18;
    writeFile(dir_.path() / "x.kob", bytes);
    // Given the method: a damaged entry would leave no candidate to guess.
    auto r = kob("verify x.kob --method 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err,
        "kob: 'x.kob': 'DATA/a.txt' (19 bytes at 17, method \"1\"): run-length stream does not "
        "decode to its original size of 18 bytes\n"
        "kob: 'x.kob': 1 problem(s) found\n");

    bytes.push_back(0);  // the table no longer ends the file
    writeFile(dir_.path() / "x.kob", bytes);
    r = kob("verify x.kob");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "kob: 'x.kob': offset 9: table offset 49 + table size 76 is 125, but the file is 126 "
              "bytes long\n");
}

TEST_F(VerifyCli, WhatStopsVerifyGivesExitTwo) {
    pack("--format 1 --method 2");
    struct Case {
        std::string args;
        std::string err;
    };
    const Case cases[] = {
        {"verify none.kob",
         "kob: error: cannot open archive 'none.kob': " + test::notFoundText() + "\n"},
        {"verify x.kob",
         "kob: error: 'x.kob' is a version 1 archive whose header records no method string; give "
         "the "
         "method string that it was packed with (--method)\n"},
        {"verify x.kob --method 2 --against nowhere",
         "kob: error: cannot read source folder 'nowhere': " + test::notFoundText() + "\n"},
        // An unset variable in a script: no folder, not "no comparison".
        {"verify x.kob --method 2 --against ''", "kob: error: --against '': no folder given\n"},
    };
    for (const Case& c : cases) {
        const auto r = kob(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(kob("verify x.kob --method 2 --against src").status, 0);
}

// Names that extract refuses, alone or beside an earlier entry, are what verify reports, with
// extract's own words.
TEST_F(VerifyCli, NamesThatExtractRefusesAreProblems) {
    ArchiveWriter writer;
    writer.openArchive(dir_ / "x.kob", "0", false, ArchiveVersion::v3);
    // "/DATA/ok" loses its '/' on extraction, and then takes the path of the first entry.
    for (const char* name : {"DATA/ok", "/DATA/ok", "DATA/../up", "DATA\\win", "DATA/a",
                             "DATA//./a", "DATA/a/b", "DATA/dir/f", "DATA/dir"}) {
        writer.addEntry(name, bytesOf("x"));
    }
    writer.closeArchive();

    const auto verify = kob("verify x.kob");
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.out, "");
    const auto extract = kob("extract x.kob -C out");
    EXPECT_EQ(extract.status, 1);
    std::string expected;
    std::istringstream lines(extract.err);
    for (std::string line; std::getline(lines, line);) {
        const std::string suffix = "; not extracted";
        if (line.size() > suffix.size() && line.ends_with(suffix))
            expected += line.substr(0, line.size() - suffix.size()) + "\n";
    }
    EXPECT_EQ(verify.err, expected + "kob: 'x.kob': 6 problem(s) found\n");
    for (const char* name : {"'/DATA/ok'", "'DATA/../up'", "'DATA\\\\win'", "'DATA//./a'",
                             "'DATA/a/b'", "'DATA/dir'"}) {
        EXPECT_NE(verify.err.find(std::string("kob: 'x.kob': ") + name + ": "), std::string::npos)
            << name;
    }
}

// A file whose entry name an archive cannot hold, or extraction would refuse, is left out by pack
// with a reason; verify gives the same reason instead of calling it missing from the archive.
TEST_F(VerifyCli, FilesThatPackLeavesOutAreReportedAsPackReportsThem) {
    const std::string folder(200, 'd');
    const std::string file(60, 'f');
    struct Case {
        std::string file;  // below src
        std::string skipped;
    };
    std::vector<Case> cases = {
        {folder + "/" + file, "kob: skipped 'src/" + folder + "/" + file + "': entry name 'DATA/" +
                                  folder + "/" + file +
                                  "' is 266 bytes long; an archive holds names of at most 259 "
                                  "bytes\n"},
    };
#ifndef _WIN32  // no name on Windows holds a backslash
    cases.push_back({"b\\c",
                     "kob: skipped 'src/b\\\\c': entry name 'DATA/b\\\\c': holds a backslash; "
                     "extraction would refuse it\n"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(dir_ / "src" / c.file, "left out");
        const auto pack = kob("pack src -o x.kob");
        EXPECT_EQ(pack.status, 1);
        EXPECT_EQ(pack.err, c.skipped + "kob: 1 file(s) or folder(s) skipped; see above\n");
        const auto verify = kob("verify x.kob --against src");
        EXPECT_EQ(verify.status, 1);
        EXPECT_EQ(verify.err, c.skipped + "kob: 'x.kob': 1 problem(s) found\n");
        fs::remove_all(dir_ / "src" / c.file.substr(0, c.file.find('/')));
    }
}

}  // namespace
}  // namespace kob
