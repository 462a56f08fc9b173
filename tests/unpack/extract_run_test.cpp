// extractArchive called directly: what each entry came to, the names that took none, a stop
// request, and the failures that leave the destination untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/entry_path.h"
#include "platform/fault_plan.h"
#include "support/temp_dir.h"
#include "unpack/destination_folder.h"
#include "unpack/extract_archive.h"
#include "unpack/file_sink.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::readFile;
using test::writeFile;
using Bytes = std::vector<std::uint8_t>;

struct Entry {
    std::string name;
    Bytes bytes;
};

void writeArchive(const fs::path& path, const std::vector<Entry>& entries,
                  ArchiveVersion version = ArchiveVersion::v3) {
    ArchiveWriter writer;
    writer.openArchive(path, "0", false, version);
    for (const Entry& e : entries) writer.addEntry(e.name, e.bytes);
    writer.closeArchive();
}

ExtractRequest requestFor(const fs::path& archive, const fs::path& destination) {
    ExtractRequest request;
    request.archivePath = archive.string();
    request.destination = destination.string();
    return request;
}

TEST(ExtractRun, EachEntryIsWrittenRefusedKeptOrFoundDamaged) {
    test::TempDir dir;
    const fs::path archive = dir / "x.kob";
    // 20 times 'a' is run-length coded to 14 61 at offset 16; 13 61 decodes one byte short.
    writeArchive(archive, {{"DATA/runs", Bytes(20, 'a')},
                           {"DATA/sub/ok.txt", bytesOf("ok")},
                           {"../evil.txt", bytesOf("evil")},
                           {"DATA/kept.txt", bytesOf("new")},
                           {"DATA/empty", {}}});
    Bytes bytes = readFile(archive);
    ASSERT_EQ(bytes[16], 0x14);
    bytes[16] = 0x13;
    writeFile(archive, bytes);
    const fs::path dest = dir / "dest";
    writeFile(dest / "DATA/kept.txt", "old");

    std::vector<ExtractProgress> progress;
    std::size_t entriesTold = 0;
    ExtractHooks hooks;
    hooks.onProgress = [&](const ExtractProgress& p) { progress.push_back(p); };
    hooks.onEntry = [&](const ExtractReport& soFar) { entriesTold = soFar.entries.size(); };
    const ExtractReport report = extractArchive(requestFor(archive, dest), hooks);

    ASSERT_FALSE(report.failure) << report.failure->what();
    struct Expected {
        std::string name;
        ExtractOutcome outcome;
        std::uint64_t bytes;
    };
    const Expected expected[] = {{"DATA/runs", ExtractOutcome::damaged, 0},
                                 {"DATA/sub/ok.txt", ExtractOutcome::written, 2},
                                 {"../evil.txt", ExtractOutcome::refused, 0},
                                 {"DATA/kept.txt", ExtractOutcome::notWritten, 0},
                                 {"DATA/empty", ExtractOutcome::written, 0}};
    ASSERT_EQ(report.entries.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(report.entries[i].index, i);
        EXPECT_EQ(report.entries[i].name, expected[i].name);
        EXPECT_EQ(report.entries[i].outcome, expected[i].outcome);
        EXPECT_EQ(report.entries[i].bytes, expected[i].bytes);
        EXPECT_EQ(report.entries[i].cause.empty(), expected[i].outcome == ExtractOutcome::written);
    }
    EXPECT_NE(report.entries[0].cause.find("'DATA/runs'"), std::string::npos);
    EXPECT_EQ(report.entries[2].cause, "holds a '..' component");
    EXPECT_EQ(report.entries[3].cause,
              "'" + dest.string() + "/DATA/kept.txt' exists (--force replaces it)");
    EXPECT_EQ(report.filesWritten, 2u);
    EXPECT_EQ(report.bytesWritten, 2u);
    EXPECT_EQ(report.problems(), 3u);
    EXPECT_EQ(entriesTold, 5u);
    ASSERT_EQ(progress.size(), 6u);  // once at the start, then after each entry
    EXPECT_EQ(progress.front().entriesDone, 0u);
    EXPECT_EQ(progress.back().entriesDone, 5u);
    EXPECT_EQ(progress.back().entriesTotal, 5u);
    EXPECT_EQ(progress.back().currentName, "DATA/empty");

    // Nothing of the damaged or refused entries, and the kept file as it was.
    EXPECT_FALSE(fs::exists(dest / "DATA/runs"));
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_EQ(readFile(dest / "DATA/sub/ok.txt"), bytesOf("ok"));
    EXPECT_EQ(readFile(dest / "DATA/kept.txt"), bytesOf("old"));
    EXPECT_TRUE(fs::exists(dest / "DATA/empty"));
}

// An open reader (here over bytes in memory) instead of a path, and the names to take.
TEST(ExtractRun, TakesNamedEntriesAndFoldersFromAnOpenReader) {
    test::TempDir dir;
    writeArchive(dir / "x.kob", {{"DATA/a.txt", bytesOf("a")},
                                 {"DATA/sub/b.txt", bytesOf("b")},
                                 {"DATA/sub/c/d.txt", bytesOf("d")},
                                 {"DATA/subway.txt", bytesOf("w")}});
    ArchiveReader reader = ArchiveReader::fromBytes(readFile(dir / "x.kob"), "in memory");
    ExtractRequest request;
    request.reader = &reader;
    request.destination = (dir / "out").string();
    request.names = {"nope", "DATA/sub/", "DATA/a.txt"};
    const ExtractReport report = extractArchive(request);
    ASSERT_FALSE(report.failure) << report.failure->what();
    EXPECT_EQ(report.unmatchedNames, (std::vector<std::string>{"nope"}));
    std::vector<std::string> names;
    for (const ExtractedEntry& e : report.entries) names.push_back(e.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"DATA/a.txt", "DATA/sub/b.txt", "DATA/sub/c/d.txt"}));
    EXPECT_EQ(report.problems(), 1u);
    EXPECT_TRUE(fs::exists(dir / "out/DATA/sub/c/d.txt"));
    EXPECT_FALSE(fs::exists(dir / "out/DATA/subway.txt"));
}

// A stop between entries keeps what was written; one inside a file discards that file, and the
// file it would have replaced stays.
TEST(ExtractRun, AStopRequestEndsTheRunAndDiscardsTheFileInProgress) {
    test::TempDir dir;
    const fs::path archive = dir / "x.kob";
    Bytes big(3u << 20);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    writeArchive(archive, {{"DATA/first", bytesOf("first")}, {"DATA/big", big}});

    for (const bool insideFile : {false, true}) {
        SCOPED_TRACE(insideFile ? "inside a file" : "between entries");
        const fs::path dest = dir / (insideFile ? "inside" : "between");
        writeFile(dest / "DATA/big", "old big");
        std::stop_source stop;
        ExtractHooks hooks;
        hooks.stop = stop.get_token();
        if (insideFile) {
            hooks.afterPiece = [&](const ExtractPiece& piece) {
                if (piece.entryName == "DATA/big") stop.request_stop();
            };
        } else {
            hooks.onProgress = [&](const ExtractProgress& p) {
                if (p.entriesDone == 1) stop.request_stop();
            };
        }
        ExtractRequest request = requestFor(archive, dest);
        request.force = true;
        const ExtractReport report = extractArchive(request, hooks);
        ASSERT_TRUE(report.failure);
        EXPECT_EQ(report.failure->code(), ErrorCode::cancelled);
        ASSERT_EQ(report.entries.size(), 1u);
        EXPECT_EQ(report.entries[0].outcome, ExtractOutcome::written);
        EXPECT_EQ(readFile(dest / "DATA/first"), bytesOf("first"));
        EXPECT_EQ(readFile(dest / "DATA/big"), bytesOf("old big"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dest / "DATA"), fs::directory_iterator()),
                  2);
    }
}

// A disk that fills in the middle of a file, through the platform layer's fault seam so that
// the same test holds wherever the layer is implemented: the entry is not written, the file it
// would have replaced keeps its bytes, no temporary file is left, and the run goes on.
TEST(ExtractRun, AFullDiskKeepsTheFileItWouldReplaceAndTheRunGoesOn) {
    test::TempDir dir;
    const fs::path archive = dir / "x.kob";
    writeArchive(archive, {{"DATA/big", Bytes(3u << 20, 5)}, {"DATA/small", bytesOf("s")}});
    const fs::path dest = dir / "out";
    writeFile(dest / "DATA/big", "old big");
    ExtractRequest request = requestFor(archive, dest);
    request.force = true;
    platform::FaultPlan plan;
    plan.failWrites(platform::Condition::noSpace, 1u << 20);
    ExtractReport report;
    {
        platform::ScopedFaultPlan installed(plan);
        report = extractArchive(request);
    }
    ASSERT_FALSE(report.failure) << report.failure->what();
    ASSERT_EQ(report.entries.size(), 2u);
    EXPECT_EQ(report.entries[0].outcome, ExtractOutcome::notWritten);
    EXPECT_FALSE(report.entries[0].cause.empty());
    EXPECT_EQ(report.entries[1].outcome, ExtractOutcome::notWritten);  // the disk stays full
    EXPECT_EQ(readFile(dest / "DATA/big"), bytesOf("old big"));
    EXPECT_FALSE(fs::exists(dest / "DATA/small"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dest / "DATA"), fs::directory_iterator()), 1);
}

// A small file is made under its own name and written at once: when that write fails, the file
// goes again, and nothing is left at its name.
TEST(ExtractRun, ASmallFileThatCannotBeWrittenLeavesNothingAtItsName) {
    test::TempDir dir;
    const fs::path archive = dir / "x.kob";
    writeArchive(archive, {{"DATA/a.txt", bytesOf("first")}, {"DATA/b.txt", bytesOf("second")}});
    const fs::path dest = dir / "out";
    platform::FaultPlan plan;
    plan.failWrites(platform::Condition::noSpace, 5);  // a.txt fits, b.txt does not
    ExtractReport report;
    {
        platform::ScopedFaultPlan installed(plan);
        report = extractArchive(requestFor(archive, dest));
    }
    ASSERT_FALSE(report.failure) << report.failure->what();
    ASSERT_EQ(report.entries.size(), 2u);
    EXPECT_EQ(report.entries[0].outcome, ExtractOutcome::written);
    EXPECT_EQ(report.entries[1].outcome, ExtractOutcome::notWritten);
    EXPECT_NE(report.entries[1].cause.find("cannot write '" + dest.string() + "/DATA/b.txt'"),
              std::string::npos)
        << report.entries[1].cause;
    EXPECT_EQ(readFile(dest / "DATA/a.txt"), bytesOf("first"));
    EXPECT_FALSE(fs::exists(dest / "DATA/b.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dest / "DATA"), fs::directory_iterator()), 1);
}

// Without --force nothing is looked at before a file is written: what takes its name first is
// kept as it is and told. A small file is made under its name once decoded, so what appears
// before then keeps it; a large one takes its name when complete, so what appears while it is
// written does.
TEST(ExtractRun, WhatTakesTheNameBeforeTheFileIsCompleteIsKept) {
    struct Kind {
        std::string label;
        std::function<void(const fs::path&)> appear;
        std::string cause;  // after the path
        std::function<bool(const fs::path&)> kept;
    };
    const Kind kinds[] = {
        {"file", [](const fs::path& p) { writeFile(p, "appeared"); },
         "' exists (--force replaces it)",
         [](const fs::path& p) { return readFile(p) == bytesOf("appeared"); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "' is a folder",
         [](const fs::path& p) { return fs::is_directory(p) && fs::is_empty(p); }},
#ifndef _WIN32  // symbolic links are POSIX's
        {"link", [](const fs::path& p) { fs::create_symlink("elsewhere", p); },
         "' exists (--force replaces it)",
         [](const fs::path& p) { return fs::read_symlink(p) == "elsewhere"; }},
#endif
    };
    struct Size {
        std::string label;
        Bytes bytes;
        std::string appearsIn;  // the entry whose first piece makes it appear
    };
    const Size sizes[] = {
        {"small, before it is made", bytesOf("new a"), "DATA/0.txt"},
        {"large, while it is written", Bytes(2 * ExtractedFileSink::kPieceSize + 3, 'a'),
         "DATA/a.txt"},
    };
    for (const Size& size : sizes) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(size.label + ": " + kind.label);
            test::TempDir dir;
            const fs::path archive = dir / "x.kob";
            writeArchive(archive, {{"DATA/0.txt", bytesOf("0")},
                                   {"DATA/a.txt", size.bytes},
                                   {"DATA/b.txt", bytesOf("b")}});
            const fs::path dest = dir / "dest";
            bool appeared = false;
            ExtractHooks hooks;
            hooks.afterPiece = [&](const ExtractPiece& piece) {
                if (piece.entryName != size.appearsIn || appeared) return;
                appeared = true;
                kind.appear(dest / "DATA/a.txt");
            };
            const ExtractReport report = extractArchive(requestFor(archive, dest), hooks);
            ASSERT_FALSE(report.failure) << report.failure->what();
            ASSERT_EQ(report.entries.size(), 3u);
            EXPECT_EQ(report.entries[0].outcome, ExtractOutcome::written);
            EXPECT_EQ(report.entries[1].outcome, ExtractOutcome::notWritten);
            EXPECT_EQ(report.entries[1].cause, "'" + dest.string() + "/DATA/a.txt" + kind.cause);
            EXPECT_EQ(report.entries[2].outcome, ExtractOutcome::written);
            EXPECT_TRUE(kind.kept(dest / "DATA/a.txt"));
            // Nothing else: no temporary file left beside them.
            EXPECT_EQ(
                std::distance(fs::directory_iterator(dest / "DATA"), fs::directory_iterator()), 3);
        }
    }
}

// A large file's name is looked at before it is decoded: one that is taken is told at once,
// with nothing read of the entry in vain; a small file's is found taken when the file is made,
// once it is decoded, before any of it is written.
// A destination may take two names for one file, as a folder that ignores letter case does
// (Windows, exFAT): with --force the later entry must not replace what the earlier one wrote.
// Where the destination keeps the names apart, both are written.
TEST(ExtractRun, WithForceAFileWrittenForOneEntryIsNotReplacedForAnother) {
    test::TempDir dir;
    const fs::path archive = dir / "x.kob";
    const std::string upper = "DATA/\xC3\x89t\xC3\xA9.txt";  // E-acute, then e-acute
    const std::string lower = "DATA/\xC3\xA9t\xC3\xA9.txt";
    writeArchive(archive, {{upper, bytesOf("upper")}, {lower, bytesOf("lower")}});
    const fs::path dest = dir / "dest";
    const auto pathOf = [&](const std::string& name) {
        return dest / fs::path(std::u8string(name.begin(), name.end()));
    };
    writeFile(pathOf("probe/\xC3\x89"), "x");
    const bool oneFile = fs::exists(pathOf("probe/\xC3\xA9"));

    ExtractRequest request = requestFor(archive, dest);
    request.force = true;
    request.nameEncoding = NameEncoding::utf8;
    const ExtractReport report = extractArchive(request);
    ASSERT_FALSE(report.failure) << report.failure->what();
    ASSERT_EQ(report.entries.size(), 2u);
    EXPECT_EQ(report.entries[0].outcome, ExtractOutcome::written);
    if (!oneFile) {
        EXPECT_EQ(report.entries[1].outcome, ExtractOutcome::written) << report.entries[1].cause;
        EXPECT_EQ(readFile(pathOf(lower)), bytesOf("lower"));
    } else {
        EXPECT_EQ(report.entries[1].outcome, ExtractOutcome::notWritten);
        EXPECT_NE(report.entries[1].cause.find("written for an earlier entry"), std::string::npos)
            << report.entries[1].cause;
    }
    EXPECT_EQ(readFile(pathOf(upper)), bytesOf("upper"));

    // A file that was there before the run is the user's to have replaced.
    const ExtractReport again = extractArchive(request);
    ASSERT_FALSE(again.failure) << again.failure->what();
    EXPECT_EQ(again.entries[0].outcome, ExtractOutcome::written) << again.entries[0].cause;
}

TEST(ExtractRun, ATakenNameOfALargeFileIsToldBeforeItIsDecoded) {
    test::TempDir dir;
    const fs::path archive = dir / "x.kob";
    writeArchive(archive, {{"DATA/large", Bytes(3 * ExtractedFileSink::kPieceSize + 17, 'l')},
                           {"DATA/small", bytesOf("small")}});
    const fs::path dest = dir / "dest";
    writeFile(dest / "DATA/large", "old large");
    writeFile(dest / "DATA/small", "old small");
    std::vector<std::string> pieces;
    ExtractHooks hooks;
    hooks.afterPiece = [&](const ExtractPiece& piece) { pieces.emplace_back(piece.entryName); };
    const ExtractReport report = extractArchive(requestFor(archive, dest), hooks);
    ASSERT_FALSE(report.failure) << report.failure->what();
    ASSERT_EQ(report.entries.size(), 2u);
    for (const ExtractedEntry& entry : report.entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.outcome, ExtractOutcome::notWritten);
        EXPECT_EQ(entry.cause,
                  "'" + dest.string() + "/" + entry.name + "' exists (--force replaces it)");
    }
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(readFile(dest / "DATA/large"), bytesOf("old large"));
    EXPECT_EQ(readFile(dest / "DATA/small"), bytesOf("old small"));
}

#ifndef _WIN32  // symbolic links are POSIX's
// The folders of one entry stay open for the next; a folder removed and replaced between them
// (by a link, or by a file) is found as if the path were walked afresh, and nothing goes
// through the link: neither into the folder held open (no longer in the destination) nor into
// where the link leads. Both a file in that folder and a folder below it are tried.
TEST(ExtractRun, AFolderReplacedBetweenEntriesIsRefusedAsIfWalkedAfresh) {
    struct Case {
        std::string label;
        bool byLink;
        std::string second;
        std::string cause;  // after the destination
    };
    const Case cases[] = {
        {"link, file in it", true, "DATA/sub/b.txt", "/DATA/sub' is a symbolic link; not followed"},
        {"link, folder below", true, "DATA/sub/deeper/c.txt",
         "/DATA/sub' is a symbolic link; not followed"},
        {"file, file in it", false, "DATA/sub/b.txt", "/DATA/sub' exists and is not a folder"},
        {"file, folder below", false, "DATA/sub/deeper/c.txt",
         "/DATA/sub' exists and is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        const fs::path archive = dir / "x.kob";
        writeArchive(archive, {{"DATA/sub/a.txt", bytesOf("a")},
                               {c.second, bytesOf("second")},
                               {"DATA/z.txt", bytesOf("z")}});
        const fs::path dest = dir / "dest";
        const fs::path elsewhere = dir / "elsewhere";
        writeFile(elsewhere / "target.txt", "keep");
        ExtractHooks hooks;
        hooks.onEntry = [&](const ExtractReport& soFar) {
            if (soFar.entries.size() != 1) return;
            fs::remove_all(dest / "DATA/sub");
            if (c.byLink)
                fs::create_directory_symlink(elsewhere, dest / "DATA/sub");
            else
                writeFile(dest / "DATA/sub", "a file now");
        };
        const ExtractReport report = extractArchive(requestFor(archive, dest), hooks);
        ASSERT_FALSE(report.failure) << report.failure->what();
        ASSERT_EQ(report.entries.size(), 3u);
        EXPECT_EQ(report.entries[0].outcome, ExtractOutcome::written);
        EXPECT_EQ(report.entries[1].outcome, ExtractOutcome::notWritten);
        EXPECT_EQ(report.entries[1].cause, "'" + dest.string() + c.cause);
        EXPECT_EQ(report.entries[2].outcome, ExtractOutcome::written);
        EXPECT_EQ(readFile(dest / "DATA/z.txt"), bytesOf("z"));
        const std::vector<fs::path> untouched = {elsewhere / "target.txt"};
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(elsewhere), {}), untouched);
    }
}
#endif

TEST(ExtractRun, WhatStopsTheRunIsItsFailureAndNothingIsWritten) {
    test::TempDir dir;
    writeArchive(dir / "x.kob", {{"DATA/a.txt", bytesOf("a")}});
    writeArchive(dir / "v1.kob", {{"DATA/a.txt", bytesOf("a")}}, ArchiveVersion::v1);
    writeFile(dir / "file", "not a folder");
    struct Case {
        std::string archive;
        std::string destination;
        ErrorCode code;
    };
    const Case cases[] = {
        {"none.kob", "out", ErrorCode::notFound},
        {"file", "out", ErrorCode::badArchive},
        {"v1.kob", "out", ErrorCode::unknownMethod},
        {"x.kob", "file/out", ErrorCode::notAFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive + " into " + c.destination);
        const ExtractReport report =
            extractArchive(requestFor(dir / c.archive, dir / c.destination));
        ASSERT_TRUE(report.failure);
        EXPECT_EQ(report.failure->code(), c.code) << report.failure->what();
        EXPECT_TRUE(report.entries.empty());
        EXPECT_EQ(report.filesWritten, 0u);
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// A destination that is missing because it could not be created is told by the creation's own
// reason (here a refusal, as an immutable or foreign parent gives), not by the open that then
// finds nothing; one that exists as a file is told by the open, whatever the creation said.
TEST(DestinationFolder, TellsWhyItCannotBeHad) {
    test::TempDir dir;
    writeFile(dir / "file", "x");
    struct Case {
        std::string path;
        std::errc creation;
        std::string cause;
    };
    const Case cases[] = {
        {(dir / "new/deeper").string(), std::errc::permission_denied, "cannot create folder"},
        {(dir / "file").string(), std::errc::file_exists, "cannot open folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            DestinationFolder folder(
                c.path, [&](const std::string&) { return std::make_error_code(c.creation); });
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.cause(), c.cause);
            EXPECT_EQ(std::string(e.what()).rfind(c.cause + " " + quotePath(c.path) + ": ", 0), 0u)
                << e.what();
            if (c.cause == "cannot create folder") {
                EXPECT_EQ(e.code(), ErrorCode::permission);
            }
        }
    }
    const std::string made = (dir / "made/here").string();
    EXPECT_NO_THROW(DestinationFolder{made});
    EXPECT_TRUE(fs::is_directory(made));
}

}  // namespace
}  // namespace kob
