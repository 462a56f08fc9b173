// verifyArchive called directly: a sound archive against its source, every kind of difference in
// the order found, entries that extraction refuses or that do not decode, a stop request, and
// the failures that stop the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/format.h"
#include "pack/build_archive.h"
#include "support/temp_dir.h"
#include "unpack/verify_archive.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::readFile;
using test::writeFile;
using Kind = VerifyProblem::Kind;

// Runs verifyArchive on small archives and checks its report and what its hooks are told. The
// fixture lays out three source files in a temporary folder; a test packs them, or writes an
// archive by hand, and may then alter the source or the archive before verifying. Changes to src
// have to come after pack, or they would be packed too and show no difference. Entries come out as
// a.txt, c.txt, sub/b.bin, and the tests rely on that order when they index the report.
class VerifyRun : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so edits one test makes to src never reach
    // another.
    void SetUp() override {
        writeFile(dir_ / "src/a.txt", "alpha alpha alpha");
        writeFile(dir_ / "src/c.txt", "charlie");
        writeFile(dir_ / "src/sub/b.bin", std::vector<std::uint8_t>(300, 7));
    }
    // Packs src into `archive` (a path below the test's folder).
    void pack(const std::string& archive) {
        BuildRequest request;
        request.sourceFolder = (dir_ / "src").string();
        request.archivePath = (dir_ / archive).string();
        const BuildReport report = buildArchive(request);
        // ASSERT_TRUE returns from the enclosing function, so pack has to return void; a failure
        // here ends pack, not the test that called it.
        ASSERT_TRUE(report.written) << report.failure->what();
    }
    VerifyRequest against(const std::string& archive) const {
        VerifyRequest request;
        request.archivePath = (dir_ / archive).string();
        request.against = (dir_ / "src").string();
        return request;
    }
    test::TempDir dir_;
};

// The archive sits inside the folder it was packed from: the walk leaves it out, as the build
// did.
TEST_F(VerifyRun, AnArchiveInsideItsSourceIsTheSameAsItsSource) {
    // Were in.kob counted as a source file, it would be reported as missing from the archive,
    // since no entry holds it, and ok() would be false.
    pack("src/in.kob");
    std::vector<VerifyProgress> progress;
    VerifyHooks hooks;
    hooks.onProgress = [&](const VerifyProgress& p) { progress.push_back(p); };
    const VerifyReport report = verifyArchive(against("src/in.kob"), hooks);
    // The message is evaluated only when ok() is false. The failure is looked at first because
    // problems may be empty then, and front() needs at least one element.
    EXPECT_TRUE(report.ok()) << (report.failure ? report.failure->what()
                                                : report.problems.front().message);
    EXPECT_TRUE(report.compared);
    ASSERT_EQ(report.entries.size(), 3u);
    for (const VerifiedEntry& e : report.entries) {
        EXPECT_TRUE(e.decoded) << e.name;
        EXPECT_EQ(e.comparison, EntryComparison::same) << e.name;
    }
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress.back().entriesDone, 3u);
    EXPECT_EQ(progress.back().currentName, "DATA/sub/b.bin");
}

TEST_F(VerifyRun, EveryDifferenceIsAProblemInTheOrderFound) {
    pack("x.kob");
    writeFile(dir_ / "src/a.txt", "alpHa alpha alpha");  // one byte changed
    writeFile(dir_ / "src/c.txt", "charlie!");           // one byte longer
    fs::remove(dir_ / "src/sub/b.bin");                  // only in the archive now
    writeFile(dir_ / "src/new.txt", "new");              // missing from the archive
    std::vector<VerifyProblem> told;
    VerifyHooks hooks;
    hooks.onProblem = [&](const VerifyProblem& p) { told.push_back(p); };
    const VerifyReport report = verifyArchive(against("x.kob"), hooks);
    ASSERT_FALSE(report.failure) << report.failure->what();
    const std::string src = (dir_ / "src").string();
    struct Expected {
        Kind kind;
        std::string entryName;
        std::string message;
    };
    // Offsets count from 0: a, l and p are bytes 0 to 2, so the changed H is byte 3. For c.txt the
    // sizes already differ, 7 against 8, and the message gives them instead of an offset. Problems
    // of archive entries come first, in archive order; the file found only in the source comes
    // last.
    const Expected expected[] = {
        {Kind::differs, "DATA/a.txt", "differs from '" + src + "/a.txt' at byte 3"},
        {Kind::differs, "DATA/c.txt", "7 bytes, but '" + src + "/c.txt' has 8"},
        {Kind::notInSource, "DATA/sub/b.bin", "not in the source folder '" + src + "'"},
        {Kind::missingFromArchive, "DATA/new.txt",
         "missing from the archive (source '" + src + "/new.txt')"},
    };
    ASSERT_EQ(report.problems.size(), std::size(expected));
    ASSERT_EQ(told.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].entryName);
        EXPECT_EQ(report.problems[i].kind, expected[i].kind);
        EXPECT_EQ(report.problems[i].entryName, expected[i].entryName);
        EXPECT_EQ(report.problems[i].message, expected[i].message);
        EXPECT_EQ(told[i].message, expected[i].message);
    }
    // One fewer than the problems: new.txt has no entry in the archive, so it gives a problem but
    // no compared entry.
    const EntryComparison comparisons[] = {EntryComparison::differs, EntryComparison::differs,
                                           EntryComparison::notInSource};
    ASSERT_EQ(report.entries.size(), std::size(comparisons));
    for (std::size_t i = 0; i < std::size(comparisons); ++i)
        EXPECT_EQ(report.entries[i].comparison, comparisons[i]) << report.entries[i].name;
}

// Without a source folder: an entry that extraction refuses and one that does not decode.
TEST_F(VerifyRun, RefusedAndDamagedEntriesAreFoundWithoutTheSource) {
    // Written by hand because packing a folder could not yield an entry named DATA/../up.
    ArchiveWriter writer;
    writer.openArchive(dir_ / "x.kob", "0", false, ArchiveVersion::v3);
    // 20 times 'a' is run-length coded to 14 61 at offset 16; 13 61 decodes one byte short.
    writer.addEntry("DATA/runs", std::vector<std::uint8_t>(20, 'a'));
    writer.addEntry("DATA/../up", bytesOf("x"));
    writer.addEntry("DATA/ok", bytesOf("ok"));
    writer.closeArchive();
    std::vector<std::uint8_t> bytes = readFile(dir_ / "x.kob");
    // Makes sure the byte to be patched is the run length before changing it: 0x14 is 20 and 0x13
    // is 19. If the layout differed, the test would stop here instead of damaging some other byte.
    ASSERT_EQ(bytes[16], 0x14);
    bytes[16] = 0x13;
    writeFile(dir_ / "x.kob", bytes);

    VerifyRequest request;
    request.archivePath = (dir_ / "x.kob").string();
    // With no folder to compare against, compared stays false and even the sound entry ends as
    // notCompared, not as same.
    const VerifyReport report = verifyArchive(request);
    ASSERT_FALSE(report.failure) << report.failure->what();
    EXPECT_FALSE(report.compared);
    ASSERT_EQ(report.problems.size(), 2u);
    EXPECT_EQ(report.problems[0].kind, Kind::damaged);
    EXPECT_EQ(report.problems[0].entryName, "DATA/runs");
    EXPECT_NE(report.problems[0].message.find("does not decode"), std::string::npos);
    EXPECT_EQ(report.problems[1].kind, Kind::refused);
    EXPECT_EQ(report.problems[1].entryName, "DATA/../up");
    EXPECT_EQ(report.problems[1].message, "holds a '..' component");
    ASSERT_EQ(report.entries.size(), 3u);
    EXPECT_FALSE(report.entries[0].decoded);
    EXPECT_TRUE(report.entries[1].refused);
    EXPECT_TRUE(report.entries[1].decoded);  // refused, but still checked
    EXPECT_TRUE(report.entries[2].decoded);
    EXPECT_EQ(report.entries[2].comparison, EntryComparison::notCompared);
    EXPECT_EQ(report.entryCount, 3u);

    // Counted only: the same problems, no list.
    request.listEntries = false;
    const VerifyReport counted = verifyArchive(request);
    EXPECT_EQ(counted.problems.size(), 2u);
    EXPECT_TRUE(counted.entries.empty());
    // The count does not depend on the list: it is still 3 while entries is empty, so
    // entries.size() is no substitute for it when listEntries is false.
    EXPECT_EQ(counted.entryCount, 3u);
}

// Entries that decode but break what readers may rely on, which no writer of kob makes: a name
// past the format's 259 bytes, and in version 3 a run-length payload no shorter than its source.
// Both are reported; the entries still decode, and the sound one between them is not named.
TEST_F(VerifyRun, EntriesThatBreakTheFormatAreReported) {
    const std::string longName = "DATA/" + std::string(255, 'n');
    struct Piece {
        EntryRecord record;
        std::string payload;
    };
    const Piece pieces[] = {
        {{longName, "", 0, 2, 2}, "hi"},
        {{"DATA/runs", "1", 0, 2, 40}, std::string{char(40), 'a'}},
        {{"DATA/longer", "1", 0, 4, 2}, std::string{char(0), char(2), 'a', 'b'}},
    };
    std::vector<EntryRecord> records;
    std::string data;
    for (const Piece& p : pieces) {
        records.push_back(p.record);
        records.back().offset = static_cast<std::uint32_t>(16 + data.size());
        data += p.payload;
    }
    const std::vector<std::uint8_t> table = serializeTable(records, ArchiveVersion::v3);
    std::vector<std::uint8_t> bytes(format::kMagic.begin(), format::kMagic.end());
    for (const char c : format::versionText(ArchiveVersion::v3)) bytes.push_back(c);
    for (const std::uint32_t field :
         {std::uint32_t(16 + data.size()), std::uint32_t(table.size())}) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back((field >> shift) & 0xFF);
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.insert(bytes.end(), table.begin(), table.end());
    writeFile(dir_ / "x.kob", bytes);

    VerifyRequest request;
    request.archivePath = (dir_ / "x.kob").string();
    const VerifyReport report = verifyArchive(request);
    ASSERT_FALSE(report.failure) << report.failure->what();
    ASSERT_EQ(report.problems.size(), 2u);
    EXPECT_EQ(report.problems[0].kind, Kind::breaksFormat);
    EXPECT_EQ(report.problems[0].entryName, longName);
    EXPECT_EQ(report.problems[0].message, "its name is 260 bytes long, more than the format's 259");
    EXPECT_EQ(report.problems[1].kind, Kind::breaksFormat);
    EXPECT_EQ(report.problems[1].entryName, "DATA/longer");
    EXPECT_EQ(report.problems[1].message,
              "its run-length payload of 4 bytes is not shorter than its 2 source bytes, which a "
              "version 3 archive stores instead");
    for (const VerifiedEntry& e : report.entries) EXPECT_TRUE(e.decoded) << e.name;

    // Against a folder that holds the same files, the long name's is one the walk skips: named
    // once as skipped, and not called missing from the folder that holds it.
    writeFile(dir_ / "same" / std::string(255, 'n'), "hi");
    writeFile(dir_ / "same/runs", std::string(40, 'a'));
    writeFile(dir_ / "same/longer", "ab");
    request.against = (dir_ / "same").string();
    const VerifyReport compared = verifyArchive(request);
    ASSERT_FALSE(compared.failure) << compared.failure->what();
    std::vector<Kind> kinds;
    for (const VerifyProblem& p : compared.problems) kinds.push_back(p.kind);
    EXPECT_EQ(kinds,
              (std::vector<Kind>{Kind::sourceSkipped, Kind::breaksFormat, Kind::breaksFormat}));
    ASSERT_EQ(compared.entries.size(), 3u);
    EXPECT_EQ(compared.entries[0].comparison, EntryComparison::sourceUnreadable);
    EXPECT_EQ(compared.entries[1].comparison, EntryComparison::same);
}

TEST_F(VerifyRun, AStopRequestEndsTheRunWithWhatWasFound) {
    pack("x.kob");
    std::stop_source stop;
    VerifyHooks hooks;
    hooks.stop = stop.get_token();
    hooks.onProgress = [&](const VerifyProgress& p) {
        // Requested from inside the hook once the first entry is done, so the run ends before the
        // second is reported: one entry, with cancelled as the failure.
        if (p.entriesDone == 1) stop.request_stop();
    };
    const VerifyReport report = verifyArchive(against("x.kob"), hooks);
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->code(), ErrorCode::cancelled);
    EXPECT_EQ(report.entries.size(), 1u);
    // The files not reached are not called missing.
    EXPECT_TRUE(report.problems.empty());
}

TEST_F(VerifyRun, WhatStopsTheRunIsItsFailure) {
    pack("x.kob");
    struct Case {
        std::string archive;
        std::string against;
        ErrorCode code;
    };
    // The first two cases vary the archive: one absent, one present but plain text. The last two
    // keep a sound archive and vary the source: one absent, one a file.
    const Case cases[] = {
        {"none.kob", "src", ErrorCode::notFound},
        {"src/a.txt", "src", ErrorCode::badArchive},
        {"x.kob", "nowhere", ErrorCode::notFound},
        {"x.kob", "src/c.txt", ErrorCode::notAFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive + " against " + c.against);
        VerifyRequest request;
        request.archivePath = (dir_ / c.archive).string();
        request.against = (dir_ / c.against).string();
        const VerifyReport report = verifyArchive(request);
        ASSERT_TRUE(report.failure);
        EXPECT_EQ(report.failure->code(), c.code) << report.failure->what();
        EXPECT_FALSE(report.ok());
        // Holds for the sound archive too: an unusable source folder stops the run before an entry
        // is listed.
        EXPECT_TRUE(report.entries.empty());
    }
}

}  // namespace
}  // namespace kob
