// The build run end to end: reports, failures that leave the old archive, and the archive
// never packing itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>

#include "archive/archive_writer.h"
#include "archive/format.h"
#include "pack/build_archive.h"
#include "pack/source_file.h"
#include "platform/fault_plan.h"
#include "support/system_text.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::readFile;
using test::writeFile;

BuildRequest requestFor(const test::TempDir& dir, int version = 3, std::string method = "1") {
    BuildRequest r;
    r.sourceFolder = (dir / "DATA").string();
    r.archivePath = (dir / "game.kob").string();
    r.namePrefix = "DATA";
    r.methodString = std::move(method);
    r.version = FormatVersion(version);
    return r;
}

void makeTree(const test::TempDir& dir) {
    writeFile(dir / "DATA/readme.txt", "hello");
    writeFile(dir / "DATA/blank.bin", std::vector<std::uint8_t>(16, 0));
    writeFile(dir / "DATA/shaders/fx.vert", "abb");
    writeFile(dir / "DATA/empty.dat", "");
}

TEST(BuildRun, ReportsEntriesWithMethodsAndSizes) {
    test::TempDir dir;
    makeTree(dir);
    const BuildReport report = buildArchive(requestFor(dir));
    ASSERT_TRUE(report.written) << (report.failure ? report.failure->what() : "");
    EXPECT_TRUE(report.problems.empty());
    ASSERT_EQ(report.entries.size(), 4u);
    const std::vector<std::tuple<std::string, std::string, std::uint32_t, std::uint32_t>> expected =
        {{"DATA/blank.bin", "1", 16, 2},
         {"DATA/empty.dat", "0", 0, 0},
         {"DATA/readme.txt", "0", 5, 5},
         {"DATA/shaders/fx.vert", "2", 3, 8}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const AddedEntry& e = report.entries[i];
        EXPECT_EQ(std::tie(e.name, e.method, e.originalSize, e.storedSize), expected[i]);
    }
    EXPECT_EQ(report.bytesRead, 24u);
    EXPECT_EQ(report.archiveSize, fs::file_size(dir / "game.kob"));
}

TEST(BuildRun, EntriesAreCountedWhenNotListed) {
    // A caller that asks for the number only gets it, and the same archive.
    test::TempDir dir;
    makeTree(dir);
    const BuildReport listed = buildArchive(requestFor(dir));
    const std::vector<std::uint8_t> bytes = readFile(dir / "game.kob");
    BuildRequest request = requestFor(dir);
    request.listEntries = false;
    const BuildReport counted = buildArchive(request);
    ASSERT_TRUE(listed.written && counted.written);
    EXPECT_EQ(listed.entries.size(), 4u);
    EXPECT_EQ(listed.entryCount, 4u);
    EXPECT_TRUE(counted.entries.empty());
    EXPECT_EQ(counted.entryCount, 4u);
    EXPECT_EQ(readFile(dir / "game.kob"), bytes);
}

TEST(BuildRun, SameTreeSameBytesWhateverTheJobs) {
    // Thousands of files (hundreds on Windows) of every kind: empty, text-like, run-heavy, noisy,
    // and two large enough to end a worker's batch on their own.
    test::TempDir dir;
    const char* extensions[] = {".xml", ".bin", ".vert", ".txt", ".frag", ""};
#ifdef _WIN32
    // Under wine each file costs many calls of the system; a fifth of the tree shows the same.
    constexpr int kFiles = 500;
#else
    constexpr int kFiles = 2500;
#endif
    for (int i = 0; i < kFiles; ++i) {
        std::size_t size = static_cast<std::size_t>(i * 37 % 3000);
        if (i % (kFiles / 2) == 7) size = (std::size_t{4} << 20) + 1;
        std::vector<std::uint8_t> body(size, static_cast<std::uint8_t>('a' + i % 7));
        for (std::size_t k = 0; k < body.size(); k += 1 + i % 5)
            body[k] = static_cast<std::uint8_t>(k * i);
        writeFile(dir / ("DATA/d" + std::to_string(i % 23) + "/f" + std::to_string(i) +
                         extensions[i % 6]),
                  body);
    }
    const std::pair<int, const char*> cases[] = {
        {1, "12"}, {2, "12"}, {3, "12"}, {1, "0"}, {2, "0"}};
    for (const auto& [version, method] : cases) {
        BuildRequest one = requestFor(dir, version, method);
        one.archivePath = (dir / "one.kob").string();
        one.jobs = 1;
        BuildRequest many = one;
        many.archivePath = (dir / "many.kob").string();
        many.jobs = 4;
        BuildRequest unsized = many;
        unsized.archivePath = (dir / "unsized.kob").string();
        unsized.listSizes = false;
        const BuildReport first = buildArchive(one);
        const BuildReport second = buildArchive(many);
        const BuildReport third = buildArchive(unsized);
        ASSERT_TRUE(first.written && second.written && third.written);
        EXPECT_EQ(first.entries.size(), std::size_t{kFiles});
        EXPECT_EQ(readFile(dir / "one.kob"), readFile(dir / "many.kob"))
            << "version " << version << ", method " << method;
        EXPECT_EQ(readFile(dir / "one.kob"), readFile(dir / "unsized.kob"))
            << "version " << version << ", method " << method << ", sizes left to the reads";
    }
}

// The bytes of an archive whose entries were added whole, one by one, on one thread.
std::vector<std::uint8_t> wholeArchive(
    const test::TempDir& dir, int version, const std::string& method,
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries) {
    ArchiveWriter whole;
    whole.openArchive(dir / "whole.kob", method, false, static_cast<ArchiveVersion>(version));
    for (const auto& [name, bytes] : entries) whole.addEntry(name, bytes);
    whole.closeArchive();
    return readFile(dir / "whole.kob");
}

std::vector<std::uint8_t> patterned(std::size_t size, int kind) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // 0: no equal neighbours (stored in version 3); 1: runs of 300 with literals between,
        // so that packets of 255 and streams cut inside runs and literals show; 2: text-like.
        bytes[i] = kind == 0 ? static_cast<std::uint8_t>(i * 7 + i / 5000)
                   : kind == 1
                       ? static_cast<std::uint8_t>(i % 600 < 300 ? i / 600 : i * 13)
                       : static_cast<std::uint8_t>("tile mesh <node/> "[i % 18] + i / 99991);
    }
    return bytes;
}

TEST(BuildRun, ThreadsTheSystemRefusesLeaveTheSameArchiveToThoseThatStart) {
    // A limit on processes, or on memory for their stacks, refuses a thread part of the way
    // through starting them: the build goes on with the workers that started, or on its own
    // thread, and writes what one job writes. Enough files for more batches than workers, and
    // one that streams.
    test::TempDir dir;
    for (int i = 0; i < 400; ++i) {
        writeFile(dir / ("DATA/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt"),
                  patterned(static_cast<std::size_t>(i * 37 % 3000), i % 3));
    }
    writeFile(dir / "DATA/large.bin", patterned((std::size_t{1} << 20) + 1, 1));
    const std::string refusal =
        std::make_error_code(std::errc::resource_unavailable_try_again).message();
    struct Case {
        int version;
        const char* method;
        unsigned refusedFrom;  // the first thread refused: 0 the walk's, then the workers'
        unsigned workers;      // those that start of the 4 asked for
    };
    const Case cases[] = {{3, "1", 0, 0}, {3, "1", 1, 0}, {3, "1", 3, 2},
                          {1, "0", 2, 1}, {1, "0", 0, 0}, {3, "1", 5, 4}};
    for (const Case& c : cases) {
        const std::string what = "version " + std::to_string(c.version) + ", threads from " +
                                 std::to_string(c.refusedFrom) + " refused";
        BuildRequest one = requestFor(dir, c.version, c.method);
        one.archivePath = (dir / "one.kob").string();
        one.jobs = 1;
        ASSERT_TRUE(buildArchive(one).written) << what;
        BuildRequest request = one;
        request.archivePath = (dir / "game.kob").string();
        request.jobs = 4;
        unsigned starts = 0;
        BuildHooks hooks;
        hooks.beforeThreadStart = [&] {
            if (starts++ >= c.refusedFrom)
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        const BuildReport report = buildArchive(request, hooks);
        ASSERT_TRUE(report.written)
            << what << ": " << (report.failure ? report.failure->what() : "");
        EXPECT_TRUE(report.problems.empty()) << what;
        EXPECT_EQ(report.entryCount, 401u) << what;
        EXPECT_EQ(readFile(dir / "game.kob"), readFile(dir / "one.kob")) << what;
        if (c.workers == 4) {
            EXPECT_EQ(starts, 5u) << what;  // the walk's thread and one for each worker
            EXPECT_FALSE(report.workerShortfall.has_value()) << what;
            continue;
        }
        ASSERT_TRUE(report.workerShortfall.has_value()) << what;
        EXPECT_EQ(report.workerShortfall->asked, 4u) << what;
        EXPECT_EQ(report.workerShortfall->started, c.workers) << what;
        EXPECT_EQ(report.workerShortfall->reason, refusal) << what;
    }
}

TEST(BuildRun, LargeFilesStreamWithTheBytesOfWholeEntries) {
    // Files from 1 MiB on are coded in pieces; the archive must be the one made of whole
    // entries, in every version and method, at the streaming size and one byte past it.
    test::TempDir dir;
    const std::size_t mib = std::size_t{1} << 20;
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries = {
        {"DATA/a.txt", patterned(100, 2)},          {"DATA/b/noise.bin", patterned(mib, 0)},
        {"DATA/b/runs.bin", patterned(mib + 1, 1)}, {"DATA/b/small.txt", patterned(5000, 2)},
        {"DATA/c.xml", patterned(mib + 1, 2)},      {"DATA/d.frag", patterned(mib, 1)},
        {"DATA/e.txt", patterned(3 * mib + 17, 2)},
    };
    for (const auto& [name, bytes] : entries) writeFile(dir / name, bytes);
    struct Case {
        int version;
        const char* method;
    };
    const Case cases[] = {{1, "0"},  {2, "0"},  {1, "1"},  {2, "2"}, {1, "12"},
                          {2, "21"}, {1, "22"}, {2, "x1"}, {3, "1"}};
    for (const Case& c : cases) {
        for (const auto& [jobs, sizes] : {std::pair{1u, true}, {2u, true}, {2u, false}}) {
            BuildRequest request = requestFor(dir, c.version, c.method);
            request.jobs = jobs;
            request.listSizes = sizes;
            const BuildReport report = buildArchive(request);
            ASSERT_TRUE(report.written) << (report.failure ? report.failure->what() : "");
            EXPECT_TRUE(report.problems.empty());
            ASSERT_EQ(report.entries.size(), entries.size());
            std::uint64_t total = 0;
            for (const auto& entry : entries) total += entry.second.size();
            EXPECT_EQ(report.bytesRead, total);
            EXPECT_EQ(readFile(dir / "game.kob"), wholeArchive(dir, c.version, c.method, entries))
                << "version " << c.version << ", method " << c.method << ", jobs " << jobs
                << (sizes ? "" : ", sizes left to the reads");
        }
    }
}

TEST(BuildRun, BatchesWhoseFilesOutgrowTheirBytesComeInPartsInWalkOrder) {
    // Files of 20-90 KiB: listed without their sizes, or listed small and grown before they
    // are read, a batch closed by its number of files holds several times the bytes that
    // close one, and comes to the appending thread in parts, each its own run.
    test::TempDir dir;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
    const char* extensions[] = {".bin", ".xml", ".txt"};
    for (int i = 0; i < 150; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "DATA/d%d/f%03d%s", i / 60, i, extensions[i % 3]);
        entries.emplace_back(name, patterned(std::size_t{1024} * (20 + i * 7 % 71), i % 3));
    }
    struct Case {
        int version;
        const char* method;
    };
    const Case cases[] = {{1, "0"}, {3, "1"}, {2, "12"}};
    for (const Case& c : cases) {
        for (const auto& [jobs, sizes] :
             {std::pair{1u, false}, {4u, false}, {1u, true}, {4u, true}}) {
            for (const auto& [name, bytes] : entries)
                writeFile(dir / name, sizes ? patterned(1000, 2) : bytes);
            BuildRequest request = requestFor(dir, c.version, c.method);
            request.jobs = jobs;
            request.listSizes = sizes;
            BuildHooks hooks;
            if (sizes) {  // listed at 1000 bytes each
                hooks.afterWalk = [&] {
                    for (const auto& [name, bytes] : entries) writeFile(dir / name, bytes);
                };
            }
            const BuildReport report = buildArchive(request, hooks);
            ASSERT_TRUE(report.written) << (report.failure ? report.failure->what() : "");
            EXPECT_TRUE(report.problems.empty());
            EXPECT_EQ(readFile(dir / "game.kob"), wholeArchive(dir, c.version, c.method, entries))
                << "version " << c.version << ", method " << c.method << ", jobs " << jobs
                << (sizes ? ", grown after the listing" : ", sizes left to the reads");
        }
    }
}

TEST(BuildRun, BatchLeavesOutWhatFailedToRead) {
    // A build puts the payloads of a batch's small files into one buffer (a stored build
    // reads them straight into it) and writes them with one call: a file that fails, before
    // its first byte or part way, leaves nothing there, and the archive is the one made of
    // the other files.
    struct Case {
        const char* what;
        int version;
        const char* method;
        bool failRead;
    };
    const Case cases[] = {{"b.txt removed after the walk", 1, "0", false},
                          {"a read failing inside b.txt", 2, "0", true},
                          {"a read failing inside b.txt", 3, "1", true}};
    for (const Case& c : cases) {
        test::TempDir dir;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
        for (const char* name : {"DATA/a.txt", "DATA/b.txt", "DATA/c.txt"}) {
            files.emplace_back(name, patterned(100, 2));
            writeFile(dir / name, files.back().second);
        }
        BuildRequest request = requestFor(dir, c.version, c.method);
        request.jobs = 1;  // the fault plan is the calling thread's
        BuildHooks hooks;
        platform::FaultPlan plan;
        if (c.failRead) {
            // Reads of ten bytes: a.txt whole, then b.txt fails after its first fifty bytes,
            // and c.txt is read.
            plan.failOneRead(platform::Condition::ioFailure, 150).capReads(10);
        } else {
            hooks.afterWalk = [&] { fs::remove(dir / "DATA/b.txt"); };
        }
        BuildReport report;
        {
            platform::ScopedFaultPlan installed(plan);
            report = buildArchive(request, hooks);
        }
        ASSERT_TRUE(report.written) << c.what;
        EXPECT_EQ(report.entryCount, 2u) << c.what;
        ASSERT_EQ(report.problems.size(), 1u) << c.what;
        EXPECT_EQ(report.problems[0].path, (dir / "DATA/b.txt").string()) << c.what;
        const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> kept = {files[0],
                                                                                     files[2]};
        EXPECT_EQ(readFile(dir / "game.kob"), wholeArchive(dir, c.version, c.method, kept))
            << c.what << ", version " << c.version;
    }
}

TEST(BuildRun, LargeFileThatChangesWhileReadIsPackedAsReadLast) {
    // The passes over a large file may see different bytes: it grew or shrank after the pass
    // that chose its method or counted its values. The entry is then the file as it is at the
    // last read, exactly as a whole read would make it.
    test::TempDir dir;
    const std::size_t mib = std::size_t{1} << 20;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries = {
        {"DATA/a.txt", patterned(100, 2)}, {"DATA/b.bin", patterned(mib + 1, 1)},
        {"DATA/c.txt", patterned(100, 2)}, {"DATA/d.xml", patterned(2 * mib, 2)},
        {"DATA/e.txt", patterned(100, 2)},
    };
    struct Case {
        int version;
        const char* method;
    };
    for (const Case c : {Case{3, "1"}, Case{1, "12"}, Case{2, "2"}}) {
        for (const auto& [name, bytes] : entries) writeFile(dir / name, bytes);
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> changed = entries;
        changed[1].second.resize(mib + 5000, 9);  // grows by runs
        changed[3].second.resize(mib + 3);        // shrinks
        BuildHooks hooks;
        // One worker plans a whole batch before the appending starts; the files change after
        // the entry before them is appended, between their passes.
        hooks.onProgress = [&](const BuildProgress& p) {
            if (p.filesDone == 1) writeFile(dir / changed[1].first, changed[1].second);
            if (p.filesDone == 3) writeFile(dir / changed[3].first, changed[3].second);
        };
        const BuildReport report = buildArchive(requestFor(dir, c.version, c.method), hooks);
        ASSERT_TRUE(report.written) << (report.failure ? report.failure->what() : "");
        EXPECT_EQ(readFile(dir / "game.kob"), wholeArchive(dir, c.version, c.method, changed))
            << "version " << c.version << ", method " << c.method;
    }
}

TEST(BuildRun, ArchiveInsideTheTreeIsNotPackedIntoItself) {
    for (const bool sizes : {true, false}) {
        test::TempDir dir;
        makeTree(dir);
        BuildRequest r = requestFor(dir);
        r.archivePath = (dir / "DATA/game.kob").string();
        r.listSizes = sizes;
        writeFile(r.archivePath, "KOB_v1.3 old archive");
        // Another name for the same file must not sneak it in either.
        fs::create_hard_link(r.archivePath, dir / "DATA/alias.kob");
        const BuildReport report = buildArchive(r);
        ASSERT_TRUE(report.written);
        for (const AddedEntry& e : report.entries) {
            EXPECT_NE(e.name, "DATA/game.kob");
            EXPECT_NE(e.name, "DATA/alias.kob");
        }
        EXPECT_EQ(report.entries.size(), 4u);
    }
}

// An archive path that names a file of the tree which is no archive would have the walk leave
// that file out as the archive to replace, and the replacement lose it: the build refuses, and
// the file stays. An empty file, or one outside the tree, is replaced as asked.
TEST(BuildRun, AFileOfTheTreeThatIsNoArchiveIsNotReplaced) {
    struct Case {
        std::string archive;  // below the temporary folder
        std::string before;
        bool written;
    };
    const Case cases[] = {
        {"DATA/readme.txt", "hello", false},
        {"DATA/shaders/../readme.txt", "hello", false},
        {"DATA/new.kob", "", true},
        {"notes.txt", "my notes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        test::TempDir dir;
        makeTree(dir);
        BuildRequest r = requestFor(dir);
        r.archivePath = (dir / c.archive).string();
        writeFile(r.archivePath, c.before);
        const BuildReport report = buildArchive(r);
        EXPECT_EQ(report.written, c.written);
        if (c.written) {
            EXPECT_EQ(readFile(r.archivePath).size(), report.archiveSize);
        } else {
            ASSERT_TRUE(report.failure);
            EXPECT_EQ(report.failure->code(), ErrorCode::invalidArgument);
            EXPECT_EQ(readFile(r.archivePath), bytesOf(c.before));
        }
    }
}

// The archive path outside the tree, as another name (a hard link) of a file of the tree: the
// walk leaves out the file that the build replaces only when it is an archive, or empty. A file
// that is no archive was once left out quietly, and the build said every file went in; the tree
// keeps it under its own name, so it is packed.
TEST(BuildRun, AFileOfTheTreeThatTheArchivePathAlsoNamesIsPackedUnlessAnArchive) {
    struct Case {
        std::string before;
        bool packed;
    };
    for (const Case& c :
         {Case{"hello", true}, Case{"KOB_v1.3 old archive", false}, Case{"", false}}) {
        for (const bool sizes : {true, false}) {
            SCOPED_TRACE("'" + c.before + (sizes ? "', sizes" : "', as listed"));
            test::TempDir dir;
            makeTree(dir);
            writeFile(dir / "DATA/readme.txt", c.before);
            fs::create_hard_link(dir / "DATA/readme.txt", dir / "game.kob");
            BuildRequest r = requestFor(dir);
            r.listSizes = sizes;
            const BuildReport report = buildArchive(r);
            ASSERT_TRUE(report.written) << report.failure->what();
            EXPECT_TRUE(report.problems.empty());
            const bool found =
                std::any_of(report.entries.begin(), report.entries.end(),
                            [](const AddedEntry& e) { return e.name == "DATA/readme.txt"; });
            EXPECT_EQ(found, c.packed);
            EXPECT_EQ(report.entries.size(), c.packed ? 4u : 3u);
            EXPECT_EQ(readFile(dir / "DATA/readme.txt"), bytesOf(c.before));
        }
    }
}

TEST(BuildRun, UnsizedFileThatIsTheArchiveWhenOpenedIsLeftOut) {
    // A build that takes files as listed knows them by the identity their folder's listing
    // gives, which is not the last word on every file system: once open, a file that is the
    // archive being replaced is left out all the same. Here the name comes to lead to it
    // after the walk.
    test::TempDir dir;
    makeTree(dir);
    writeFile(dir / "DATA/later.kob", "a file");
    writeFile(dir / "game.kob", "KOB_v1.3 old archive");
    BuildRequest r = requestFor(dir);
    r.listSizes = false;
    BuildHooks hooks;
    hooks.afterWalk = [&] {
        fs::remove(dir / "DATA/later.kob");
        fs::create_hard_link(dir / "game.kob", dir / "DATA/later.kob");
    };
    std::uint64_t bytesDone = 0;
    hooks.onProgress = [&](const BuildProgress& p) { bytesDone = p.bytesDone; };
    const BuildReport report = buildArchive(r, hooks);
    ASSERT_TRUE(report.written) << (report.failure ? report.failure->what() : "");
    EXPECT_TRUE(report.problems.empty());
    for (const AddedEntry& e : report.entries) EXPECT_NE(e.name, "DATA/later.kob");
    EXPECT_EQ(report.entries.size(), 4u);
    EXPECT_EQ(bytesDone, 24u);  // the four files' bytes, none of the archive's
}

TEST(BuildRun, FailuresLeaveTheOldArchiveAndSayWhy) {
    test::TempDir dir;
    makeTree(dir);
    writeFile(dir / "game.kob", "old archive");
    struct Case {
        std::string name;
        std::function<void(BuildRequest&)> change;
        ErrorCode code;
    };
    const std::vector<Case> cases = {
        {"missing source", [&](BuildRequest& r) { r.sourceFolder = (dir / "nope").string(); },
         ErrorCode::notFound},
        {"source is a file",
         [&](BuildRequest& r) { r.sourceFolder = (dir / "DATA/readme.txt").string(); },
         ErrorCode::notAFolder},
        {"archive folder missing",
         [&](BuildRequest& r) { r.archivePath = (dir / "x/game.kob").string(); },
         ErrorCode::notFound},
        {"archive path is a folder", [&](BuildRequest& r) { r.archivePath = dir.path().string(); },
         ErrorCode::notAFile},
        {"no archive path", [](BuildRequest& r) { r.archivePath.clear(); },
         ErrorCode::invalidArgument},
        {"more workers than a build runs", [](BuildRequest& r) { r.jobs = kMaxJobs + 1; },
         ErrorCode::invalidArgument},
        // Sized for before the count was looked at, they failed as memory too short.
        {"2^32 - 1 workers", [](BuildRequest& r) { r.jobs = ~0u; }, ErrorCode::invalidArgument},
        // Prefixes under which extraction would refuse every entry.
        {"prefix with a '..'", [](BuildRequest& r) { r.namePrefix = "mods/../.."; },
         ErrorCode::invalidArgument},
        {"prefix with a zero byte",
         [](BuildRequest& r) { r.namePrefix = std::string("DA\0TA", 5); },
         ErrorCode::invalidArgument},
    };
    // With more than one job the walk runs on a thread of its own, and its failure with it.
    for (unsigned jobs : {1u, 2u}) {
        for (const Case& c : cases) {
            BuildRequest r = requestFor(dir);
            r.jobs = jobs;
            c.change(r);
            const BuildReport report = buildArchive(r);
            const std::string what = c.name + ", " + std::to_string(jobs) + " job(s)";
            EXPECT_FALSE(report.written) << what;
            ASSERT_TRUE(report.failure.has_value()) << what;
            EXPECT_EQ(report.failure->code(), c.code) << what << ": " << report.failure->what();
            EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("old archive")) << what;
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    // The dialog shows the message as it is: it names the prefix and the reason.
    BuildRequest r = requestFor(dir);
    r.namePrefix = "a\\b";
    const BuildReport report = buildArchive(r);
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_STREQ(report.failure->what(),
                 "name prefix 'a\\\\b': holds a backslash; extraction would refuse every entry");
}

TEST(BuildRun, FullDiskLeavesTheOldArchive) {
    test::TempDir dir;
    writeFile(dir / "DATA/big.bin", std::vector<std::uint8_t>(3u << 20, 7));
    writeFile(dir / "game.kob", "old archive");
    platform::FaultPlan plan;
    plan.failWrites(platform::Condition::noSpace, 1u << 20);
    BuildReport report;
    {
        platform::ScopedFaultPlan installed(plan);
        report = buildArchive(requestFor(dir, 1, "0"));
    }
    EXPECT_FALSE(report.written);
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(report.failure->code(), ErrorCode::noSpace);
    EXPECT_NE(std::string(report.failure->what()).find("cannot write archive"), std::string::npos);
    EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("old archive"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(BuildRun, UnreadableSourceIsAProblemAndTheBuildGoesOn) {
    // Reads fail from the first byte on: every file is a problem, named once with the cause,
    // and the archive is written without them.
    test::TempDir dir;
    writeFile(dir / "DATA/a.txt", "a");
    writeFile(dir / "DATA/b.txt", "b");
    BuildRequest request = requestFor(dir, 3, "1");
    request.jobs = 1;  // the plan is the calling thread's
    platform::FaultPlan plan;
    plan.failReads(platform::Condition::ioFailure);
    BuildReport report;
    {
        platform::ScopedFaultPlan installed(plan);
        report = buildArchive(request);
    }
    ASSERT_TRUE(report.written) << report.failure->what();
    EXPECT_TRUE(report.entries.empty());
    ASSERT_EQ(report.problems.size(), 2u);
    EXPECT_EQ(report.problems[0].path, (dir / "DATA/a.txt").string());
    EXPECT_EQ(report.problems[0].cause, "cannot read");
    EXPECT_FALSE(report.problems[0].systemReason.empty());
    EXPECT_EQ(report.problems[0].message().find(report.problems[0].path), std::string::npos)
        << report.problems[0].message();
}

#ifndef _WIN32
// The same through the system's own refusal: a real EFBIG from a real write.
TEST(BuildRun, FileSizeLimitLeavesTheOldArchive) {
    test::TempDir dir;
    writeFile(dir / "DATA/big.bin", std::vector<std::uint8_t>(3u << 20, 7));
    writeFile(dir / "game.kob", "old archive");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = 1u << 20;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    const BuildReport report = buildArchive(requestFor(dir, 1, "0"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(report.written);
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_NE(std::string(report.failure->what()).find("cannot write archive"), std::string::npos);
    EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("old archive"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}
#endif

// A file of `size` bytes that takes no room on the disk.
void writeSparse(const fs::path& path, std::uint64_t size) {
    writeFile(path, "");
    fs::resize_file(path, size);
}

TEST(BuildRun, AFileTooLargeForRankPrefixCodingIsSkippedAndTheRestPacked) {
    // Every byte value equally often codes at about 14 bits a byte, so 150 MiB needs more code
    // bits than a rank-prefix stream's header holds. Such a file is skipped as any file that
    // cannot be held is; the build once failed for it whole when its only rank-prefix step was
    // the last one coded (a single "2", as version 3 gives .xml files), and skipped it otherwise.
    test::TempDir dir;
    writeFile(dir / "DATA/a.txt", "a");
    {
        std::vector<std::uint8_t> cycle(std::size_t{1} << 20);
        for (std::size_t i = 0; i < cycle.size(); ++i) cycle[i] = static_cast<std::uint8_t>(i);
        std::ofstream out(dir / "DATA/big.xml", std::ios::binary);
        for (int k = 0; k < 150; ++k)
            out.write(reinterpret_cast<const char*>(cycle.data()),
                      static_cast<std::streamsize>(cycle.size()));
        if (!out.flush()) GTEST_SKIP() << "no room for a file of 150 MiB";
    }
    struct Case {
        int version;
        const char* method;
        unsigned jobs;
    };
    for (const Case c :
         {Case{3, "1", 1}, Case{3, "1", 2}, Case{2, "2", 1}, Case{1, "12", 2}, Case{1, "22", 1}}) {
        const std::string what = "version " + std::to_string(c.version) + " method " + c.method +
                                 ", " + std::to_string(c.jobs) + " jobs";
        BuildRequest request = requestFor(dir, c.version, c.method);
        request.jobs = c.jobs;
        const BuildReport report = buildArchive(request);
        ASSERT_TRUE(report.written) << what << ": " << report.failure->what();
        ASSERT_EQ(report.entries.size(), 1u) << what;
        EXPECT_EQ(report.entries[0].name, "DATA/a.txt") << what;
        ASSERT_EQ(report.problems.size(), 1u) << what;
        EXPECT_EQ(report.problems[0].path, (dir / "DATA/big.xml").string()) << what;
        EXPECT_EQ(report.problems[0].message(), "is too large for rank-prefix coding") << what;
    }
}

TEST(BuildRun, StoredBuildThatCannotHoldTheListedFilesFailsBeforePacking) {
    // A stored version 1 or 2 archive holds each file as it is, so the listing already tells
    // whether it stays below 2 GiB. Any build that goes on packing once the walk is over is
    // stopped at once, so that none writes gigabytes: a build refused on its listing never gets
    // that far, also while workers read the first file as the walk goes on. Files that will be
    // skipped anyway (listed at 2 GiB or more, a name too long) must not count.
    struct Case {
        int version;
        std::uint64_t over;  // bytes beyond what the archive can hold
        bool withSkipped;
        ErrorCode code;
    };
    const Case cases[] = {
        {1, 0, false, ErrorCode::cancelled},    {1, 1, false, ErrorCode::limit},
        {2, 0, true, ErrorCode::cancelled},     {2, 1, true, ErrorCode::limit},
        {2, 1u << 30, false, ErrorCode::limit},
    };
    // Listed without their sizes, the files count theirs once opened: the first batch's
    // part that reaches the appending thread has them.
    struct Run {
        Case c;
        unsigned jobs;
        bool sizes = true;
    };
    for (const auto& [c, jobs, sizes] : std::vector<Run>{{cases[0], 1},
                                                         {cases[1], 1},
                                                         {cases[2], 1},
                                                         {cases[3], 1},
                                                         {cases[4], 1},
                                                         {cases[0], 2},
                                                         {cases[1], 2},
                                                         {cases[3], 2},
                                                         {cases[0], 1, false},
                                                         {cases[1], 1, false},
                                                         {cases[0], 2, false},
                                                         {cases[1], 2, false},
                                                         {cases[3], 2, false}}) {
        test::TempDir dir;
        writeFile(dir / "game.kob", "old archive");
        const auto version = static_cast<ArchiveVersion>(c.version);
        const std::uint64_t first = std::uint64_t{1} << 30;
        const std::uint64_t second = format::kMaxArchiveSize - format::headerSize(version, 0) -
                                     2 * format::entrySize(version, 10, 0) - first + c.over;
        try {
            writeSparse(dir / "DATA/a.bin", first);
            writeSparse(dir / "DATA/b.bin", second);
            if (c.withSkipped) {
                writeSparse(dir / "DATA/huge.bin", format::kMaxEntrySize + 1);
                writeFile(dir / "DATA" / std::string(250, 'n') / "x.bin", "long name");
            }
        } catch (const fs::filesystem_error& e) {
            GTEST_SKIP() << "the file system cannot hold large sparse files: " << e.what();
        }
        std::stop_source stop;
        BuildHooks hooks;
        hooks.stop = stop.get_token();
        bool packing = false;
        hooks.onProgress = [&](const BuildProgress& p) {
            // A build that lists sizes is over the listing when it first reports without it;
            // one that leaves them to the reads is then about to open the first files.
            if (p.listing || (!sizes && p.bytesDone == 0)) return;
            packing = true;
            stop.request_stop();
        };
        BuildRequest r = requestFor(dir, c.version, "0");
        r.jobs = jobs;
        r.listSizes = sizes;
        // A refused build must not even begin to write the first file: writes past 1 MiB fail.
        platform::FaultPlan plan;
        plan.failWrites(platform::Condition::noSpace, 1u << 20);
        std::optional<platform::ScopedFaultPlan> limited;
        if (c.code == ErrorCode::limit) limited.emplace(plan);
        const BuildReport report = buildArchive(r, hooks);
        limited.reset();
        const std::string what = "version " + std::to_string(c.version) + ", " +
                                 std::to_string(c.over) + " byte(s) over, " + std::to_string(jobs) +
                                 " job(s)" + (sizes ? "" : ", sizes left to the reads");
        EXPECT_FALSE(report.written) << what;
        ASSERT_TRUE(report.failure.has_value()) << what;
        EXPECT_EQ(report.failure->code(), c.code) << what << ": " << report.failure->what();
        EXPECT_EQ(packing, c.code != ErrorCode::limit) << what;
        if (c.code == ErrorCode::limit) {
            EXPECT_EQ(std::string(report.failure->what()),
                      "archive '" + (dir / "game.kob").string() + "' would be " +
                          std::to_string(format::kMaxArchiveSize + c.over) +
                          " bytes long with the files listed, stored as they are; an archive "
                          "stays below 2 GiB")
                << what;
        }
        EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("old archive")) << what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
            << what;
    }
}

TEST(BuildRun, BuildSkipsAFileTooLargeWithoutWritingIt) {
    // A file listed at 3 GiB, or listed at 2 MiB and 3 GiB by the time it is opened (swapped
    // in after the walk), in stored and coded builds. Writes are limited to 1 MiB: a build
    // that streamed the file before finding it too large would fail instead of skipping it.
    struct Case {
        int version;
        const char* method;
        bool grows;
    };
    for (const Case c :
         {Case{1, "0", false}, Case{2, "0", false}, Case{1, "0", true}, Case{2, "0", true},
          Case{1, "12", false}, Case{1, "12", true}, Case{3, "1", false}, Case{3, "1", true}}) {
        test::TempDir dir;
        writeFile(dir / "DATA/a.txt", "a");
        writeFile(dir / "DATA/c.txt", "c");
        const fs::path huge = dir / "DATA/huge.bin";
        const fs::path grown = dir / "grown.bin";
        try {
            if (c.grows) writeFile(huge, std::vector<std::uint8_t>(2u << 20, 1));
            writeSparse(c.grows ? grown : huge, std::uint64_t{3} << 30);
        } catch (const fs::filesystem_error& e) {
            GTEST_SKIP() << "the file system cannot hold large sparse files: " << e.what();
        }
        BuildHooks hooks;
        hooks.afterWalk = [&] {
            if (c.grows) fs::rename(grown, huge);
        };
        platform::FaultPlan plan;
        plan.failWrites(platform::Condition::noSpace, 1u << 20);
        BuildReport report;
        {
            platform::ScopedFaultPlan installed(plan);
            report = buildArchive(requestFor(dir, c.version, c.method), hooks);
        }
        const std::string what = "version " + std::to_string(c.version) + " method " + c.method +
                                 (c.grows ? ", grown" : ", listed");
        ASSERT_TRUE(report.written) << what << ": " << report.failure->what();
        ASSERT_EQ(report.entries.size(), 2u) << what;
        ASSERT_EQ(report.problems.size(), 1u) << what;
        EXPECT_EQ(report.problems[0].path, huge.string()) << what;
        EXPECT_EQ(report.problems[0].message(),
                  "is 3221225472 bytes long; an archive holds files below 2 GiB")
            << what;
    }
}

TEST(BuildRun, ExhaustedMemoryIsItsOwnFailureAndLeavesTheOldArchive) {
    // On the build's own thread, and on a worker's, where it once ended the process.
    for (const unsigned jobs : {1u, 4u}) {
        SCOPED_TRACE(jobs);
        test::TempDir dir;
        makeTree(dir);
        writeFile(dir / "game.kob", "old archive");
        BuildHooks hooks;
        if (jobs == 1) {
            hooks.onProgress = [](const BuildProgress& p) {
                if (p.filesDone == 1) throw std::bad_alloc();
            };
        } else {
            hooks.onWorkerBatch = [] { throw std::bad_alloc(); };
        }
        BuildRequest request = requestFor(dir);
        request.jobs = jobs;
        const BuildReport report = buildArchive(request, hooks);
        EXPECT_FALSE(report.written);
        ASSERT_TRUE(report.failure.has_value());
        EXPECT_EQ(report.failure->code(), ErrorCode::outOfMemory);
        EXPECT_EQ(
            std::string(report.failure->what()),
            "not enough memory; archive '" + (dir / "game.kob").string() + "' was not written");
        EXPECT_TRUE(report.entries.empty());
        EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("old archive"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    }
}

TEST(BuildRun, CancelledBuildLeavesNothing) {
    // A stop asked from a progress call halfway, at the last file's (nothing is left to read
    // but the table to write and the archive to replace), and at the first call of a tree with
    // no file at all, where no file's step would ever look at it.
    struct Case {
        const char* name;
        bool emptyTree;
        bool (*stopAt)(const BuildProgress&);
    };
    const Case cases[] = {
        {"halfway", false, [](const BuildProgress& p) { return p.filesDone == 2; }},
        {"after the last file", false,
         [](const BuildProgress& p) { return !p.listing && p.filesDone == p.filesTotal; }},
        {"empty tree, at the start", true, [](const BuildProgress&) { return true; }},
    };
    for (const Case& c : cases) {
        for (const bool oldArchive : {false, true}) {
            for (unsigned jobs : {1u, 3u}) {
                SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs) +
                             (oldArchive ? ", old archive" : ""));
                test::TempDir dir;
                if (c.emptyTree) {
                    fs::create_directories(dir / "DATA");
                } else {
                    makeTree(dir);
                }
                if (oldArchive) writeFile(dir / "game.kob", "old archive");
                std::stop_source stop;
                BuildHooks hooks;
                hooks.stop = stop.get_token();
                hooks.onProgress = [&](const BuildProgress& p) {
                    if (c.stopAt(p)) stop.request_stop();
                };
                BuildRequest r = requestFor(dir);
                r.jobs = jobs;
                const BuildReport report = buildArchive(r, hooks);
                EXPECT_FALSE(report.written);
                EXPECT_TRUE(report.failure && report.failure->code() == ErrorCode::cancelled);
                EXPECT_EQ(report.entryCount, 0u);
                if (oldArchive) {
                    EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("old archive"));
                } else {
                    EXPECT_FALSE(fs::exists(dir / "game.kob"));
                }
                EXPECT_EQ(
                    std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                    oldArchive ? 2 : 1);
            }
        }
    }
}

TEST(BuildRun, ProgressCountsFilesAndBytes) {
    test::TempDir dir;
    makeTree(dir);
    std::vector<BuildProgress> seen;
    BuildHooks hooks;
    hooks.onProgress = [&](const BuildProgress& p) { seen.push_back(p); };
    ASSERT_TRUE(buildArchive(requestFor(dir), hooks).written);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.front().filesDone, 0u);
    EXPECT_EQ(seen.back().filesDone, 4u);
    EXPECT_EQ(seen.back().filesTotal, 4u);
    EXPECT_EQ(seen.back().bytesDone, 24u);
    EXPECT_EQ(seen.back().bytesTotal, 24u);
    EXPECT_EQ(seen.back().currentPath, (dir / "DATA").string() + "/shaders/fx.vert");
    // Without sizes from the listing the bytes are counted as they are read, and no total is
    // made up.
    seen.clear();
    BuildRequest unsized = requestFor(dir);
    unsized.listSizes = false;
    ASSERT_TRUE(buildArchive(unsized, hooks).written);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.back().filesTotal, 4u);
    EXPECT_EQ(seen.back().bytesDone, 24u);
    EXPECT_EQ(seen.back().bytesTotal, 0u);
}

TEST(BuildRun, LargeFileReportsProgressAndStopsWithinItself) {
    test::TempDir dir;
    writeFile(dir / "DATA/big.bin", patterned((std::size_t{3} << 20) + 5, 1));
    for (int version : {1, 3}) {
        std::vector<std::uint64_t> within;
        BuildHooks hooks;
        hooks.onProgress = [&](const BuildProgress& p) {
            if (p.filesDone == 0 && p.bytesDone > 0) within.push_back(p.bytesDone);
        };
        ASSERT_TRUE(buildArchive(requestFor(dir, version, "1"), hooks).written);
        EXPECT_EQ(within,
                  (std::vector<std::uint64_t>{1u << 20, 2u << 20, 3u << 20, (3u << 20) + 5}))
            << "version " << version;

        std::stop_source stop;
        hooks.stop = stop.get_token();
        hooks.onProgress = [&](const BuildProgress& p) {
            if (p.bytesDone > 0) stop.request_stop();
        };
        const BuildReport cancelled = buildArchive(requestFor(dir, version, "1"), hooks);
        ASSERT_FALSE(cancelled.written);
        ASSERT_TRUE(cancelled.failure);
        EXPECT_EQ(cancelled.failure->code(), ErrorCode::cancelled);
    }
}

#ifndef _WIN32  // FIFOs are POSIX's
TEST(BuildRun, FileReplacedByAFifoAfterTheWalkIsReportedNotPacked) {
    // The swap happens after the walk and before any read; the
    // large file goes the streamed way into a stored archive, the small one is read whole.
    struct Case {
        int version;
        const char* method;
        std::size_t size;
        unsigned jobs;
    };
    for (const Case c : {Case{3, "1", 100, 1}, Case{3, "1", 100, 3}, Case{1, "0", 2u << 20, 1},
                         Case{2, "0", 2u << 20, 3}}) {
        test::TempDir dir;
        writeFile(dir / "DATA/a.txt", "a");
        writeFile(dir / "DATA/b.bin", std::vector<std::uint8_t>(c.size, 5));
        writeFile(dir / "DATA/c.txt", "c");
        const fs::path swapped = dir / "DATA/b.bin";
        BuildHooks hooks;
        hooks.afterWalk = [&] {
            fs::remove(swapped);
            ASSERT_EQ(::mkfifo(swapped.c_str(), 0600), 0);
        };
        BuildRequest r = requestFor(dir, c.version, c.method);
        r.jobs = c.jobs;
        const BuildReport report = buildArchive(r, hooks);
        const std::string what =
            "version " + std::to_string(c.version) + ", " + std::to_string(c.jobs) + " job(s)";
        ASSERT_TRUE(report.written) << what;
        ASSERT_EQ(report.entries.size(), 2u) << what;
        EXPECT_EQ(report.entries[0].name, "DATA/a.txt");
        EXPECT_EQ(report.entries[1].name, "DATA/c.txt");
        ASSERT_EQ(report.problems.size(), 1u) << what;
        EXPECT_EQ(report.problems[0].path, swapped.string());
        EXPECT_EQ(report.problems[0].message(),
                  "is no longer a regular file but a FIFO; it was not read");
    }
}
#endif

#ifndef _WIN32  // links to folders and renames of open folders as POSIX has them
TEST(BuildRun, FileSwappedAfterTheWalkIsOpenedInTheFolderTheWalkListed) {
    // Files are opened by name in the folder the walk had open. Swapped after the walk: a
    // folder, or a link to one, in the file's place is still refused as today; the
    // folder moved away is still read, where the walk found it; a link to another regular
    // file is followed, as the walk follows links.
    struct Case {
        const char* name;
        void (*swap)(const fs::path& dir);
        const char* problem;  // nullptr: "sub/b.bin" is packed with `packed`
        const char* packed;
    };
    const Case cases[] = {
        {"folder",
         [](const fs::path& d) {
             fs::remove(d / "DATA/sub/b.bin");
             fs::create_directory(d / "DATA/sub/b.bin");
         },
         "is no longer a regular file but a folder; it was not read", nullptr},
        {"link to a folder",
         [](const fs::path& d) {
             fs::remove(d / "DATA/sub/b.bin");
             fs::create_directory_symlink(d, d / "DATA/sub/b.bin");
         },
         "is no longer a regular file but a folder; it was not read", nullptr},
        {"link to a file",
         [](const fs::path& d) {
             writeFile(d / "other.bin", "other");
             fs::remove(d / "DATA/sub/b.bin");
             fs::create_symlink(d / "other.bin", d / "DATA/sub/b.bin");
         },
         nullptr, "other"},
        {"folder moved",
         [](const fs::path& d) {
             fs::rename(d / "DATA/sub", d / "moved");
             fs::create_directory(d / "DATA/sub");
             writeFile(d / "DATA/sub/b.bin", "new");
         },
         nullptr, "bbb"},
    };
    for (const Case& c : cases) {
        for (unsigned jobs : {1u, 3u}) {
            test::TempDir dir;
            writeFile(dir / "DATA/a.txt", "a");
            writeFile(dir / "DATA/sub/b.bin", "bbb");
            writeFile(dir / "DATA/sub/c.txt", "c");
            BuildHooks hooks;
            hooks.afterWalk = [&] { c.swap(dir.path()); };
            BuildRequest r = requestFor(dir, 1, "0");
            r.jobs = jobs;
            const BuildReport report = buildArchive(r, hooks);
            const std::string what = std::string(c.name) + ", " + std::to_string(jobs) + " job(s)";
            ASSERT_TRUE(report.written) << what;
            std::vector<std::string> names;
            for (const AddedEntry& e : report.entries) names.push_back(e.name);
            if (c.problem != nullptr) {
                EXPECT_EQ(names, (std::vector<std::string>{"DATA/a.txt", "DATA/sub/c.txt"}))
                    << what;
                ASSERT_EQ(report.problems.size(), 1u) << what;
                EXPECT_EQ(report.problems[0].path, (dir / "DATA/sub/b.bin").string()) << what;
                EXPECT_EQ(report.problems[0].message(), c.problem) << what;
                continue;
            }
            EXPECT_EQ(names,
                      (std::vector<std::string>{"DATA/a.txt", "DATA/sub/b.bin", "DATA/sub/c.txt"}))
                << what;
            EXPECT_TRUE(report.problems.empty()) << what;
            const std::vector<std::uint8_t> archive = readFile(dir / "game.kob");
            const std::string text(archive.begin(), archive.end());
            EXPECT_NE(text.find(std::string("a") + c.packed + "c"), std::string::npos) << what;
        }
    }
}
#endif

TEST(BuildRun, EntryHoldsExactlyTheBytesReadWhateverTheListedSize) {
    // A file that grew or shrank since the walk listed it is read as it is now.
    test::TempDir dir;
    const std::vector<std::uint8_t> contents(10000, 3);
    writeFile(dir / "f.bin", contents);
    for (std::uint64_t hint : {0u, 1u, 9999u, 10000u, 10001u, 50000u}) {
        ByteBuffer bytes;
        readSourceFile((dir / "f.bin").string(), hint, bytes);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), contents)
            << "listed as " << hint;
    }
}

TEST(BuildRun, FileGoneAfterTheWalkIsSkippedAndNamedOnce) {
    // Removed between the walk and the read, whether read whole or streamed into a stored
    // archive: the report names the path once and gives the system's reason apart.
    struct Case {
        int version;
        std::string method;
        std::size_t size;
    };
    for (const Case& c : {Case{3, "1", 5}, Case{1, "0", std::size_t{1} << 20}}) {
        test::TempDir dir;
        writeFile(dir / "DATA/a.txt", "a");
        const fs::path gone = dir / "DATA/gone.bin";
        writeFile(gone, std::vector<std::uint8_t>(c.size, 7));
        BuildHooks hooks;
        hooks.afterWalk = [&] { fs::remove(gone); };
        const BuildReport report = buildArchive(requestFor(dir, c.version, c.method), hooks);
        const std::string what = "version " + std::to_string(c.version);
        ASSERT_TRUE(report.written) << what;
        ASSERT_EQ(report.entries.size(), 1u) << what;
        ASSERT_EQ(report.problems.size(), 1u) << what;
        const SkippedPath& skipped = report.problems[0];
        EXPECT_EQ(skipped.path, gone.string()) << what;
        EXPECT_EQ(skipped.cause, "cannot open") << what;
        EXPECT_EQ(skipped.code, ErrorCode::notFound) << what;
        EXPECT_FALSE(skipped.systemReason.empty()) << what;
        EXPECT_EQ(skipped.message(), "cannot open: " + skipped.systemReason) << what;
    }
}

TEST(BuildRun, VanishedFileIsReportedAndSkipped) {
    test::TempDir dir;
    ByteBuffer bytes;
    try {
        readSourceFile((dir / "gone.txt").string(), 10, bytes);
        FAIL() << "read a file that does not exist";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::notFound);
        EXPECT_EQ(std::string(e.what()),
                  "cannot open '" + (dir / "gone.txt").string() + "': " + test::notFoundText());
    }
}

// Holds the walk back at a folder until the build has appended `files` files; false when that
// never came.
class WalkGate {
  public:
    // Hooks that tell the gate of every progress report, and keep them in `seen` when given.
    BuildHooks hooks(std::vector<BuildProgress>* seen = nullptr) {
        BuildHooks h;
        h.onProgress = [this, seen](const BuildProgress& p) {
            if (seen != nullptr) seen->push_back(p);
            appended(p.filesDone);
        };
        return h;
    }
    void appended(std::uint64_t filesDone) {
        {
            std::lock_guard lock(mutex_);
            filesDone_ = filesDone;
        }
        changed_.notify_all();
    }
    bool waitForAppend(std::uint64_t files = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return filesDone_ >= files; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t filesDone_ = 0;
};

// 64 files in DATA, a full batch that closes before the walk enters DATA/sub, then more.
void makeTwoLevelTree(const test::TempDir& dir) {
    for (int i = 0; i < 64; ++i) {
        const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i) + ".txt";
        writeFile(dir / "DATA" / name, patterned(100 + static_cast<std::size_t>(i) * 50, 2));
    }
    writeFile(dir / "DATA/sub/a.bin", patterned(3000, 1));
    writeFile(dir / "DATA/sub/gone.txt", "listed, then removed");
    writeFile(dir / "DATA/sub/deep/b.txt", "b");
}

TEST(BuildRun, WorkersPackTheFirstFolderWhileTheWalkGoesOn) {
    // The walk is held in DATA/sub until the first folder's first file is appended: only a
    // build that reads while walking gets there. A file removed while the walk is held is its
    // problem, as in a walk alone; the archive is the one a serial build makes of what is left.
    test::TempDir dir;
    makeTwoLevelTree(dir);
    const fs::path gone = dir / "DATA/sub/gone.txt";
    WalkGate gate;
    bool appendedDuringWalk = false;
    std::vector<BuildProgress> seen;
    BuildHooks hooks = gate.hooks(&seen);
    hooks.onFolderListed = [&](const std::string& folder) {
        if (folder != (dir / "DATA/sub").string()) return;
        appendedDuringWalk = gate.waitForAppend();
        fs::remove(gone);
    };
    BuildRequest r = requestFor(dir, 1, "12");
    r.jobs = 2;
    const BuildReport report = buildArchive(r, hooks);
    ASSERT_TRUE(report.written) << report.failure->what();
    EXPECT_TRUE(appendedDuringWalk);

    // Progress while listing counts the 64 files listed so far; the last one counts them all.
    ASSERT_FALSE(seen.empty());
    const auto firstDone = std::find_if(seen.begin(), seen.end(),
                                        [](const BuildProgress& p) { return p.filesDone > 0; });
    ASSERT_NE(firstDone, seen.end());
    EXPECT_TRUE(firstDone->listing);
    EXPECT_EQ(firstDone->filesTotal, 64u);
    EXPECT_FALSE(seen.back().listing);
    EXPECT_EQ(seen.back().filesDone, 66u);
    EXPECT_EQ(seen.back().filesTotal, 66u);

    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].path, gone.string());
    EXPECT_EQ(report.problems[0].message(), "vanished after its folder was listed");
    ASSERT_EQ(report.entries.size(), 66u);
    EXPECT_EQ(report.entries[63].name, "DATA/f63.txt");
    EXPECT_EQ(report.entries[64].name, "DATA/sub/a.bin");
    EXPECT_EQ(report.entries[65].name, "DATA/sub/deep/b.txt");

    BuildRequest serial = r;
    serial.jobs = 1;
    serial.archivePath = (dir / "serial.kob").string();
    const BuildReport serialReport = buildArchive(serial);
    ASSERT_TRUE(serialReport.written);
    EXPECT_EQ(readFile(dir / "game.kob"), readFile(dir / "serial.kob"));
}

TEST(BuildRun, LastProgressHasTheFinalTotalsWhenTheLastBatchClosedBeforeTheWalkEnded) {
    // 64 files close a batch of their own; the walk is held in an empty folder after them
    // until all 64 are appended, so the build's last word must come once the walk is over.
    test::TempDir dir;
    for (int i = 0; i < 64; ++i) writeFile(dir / "DATA" / ("f" + std::to_string(i)), "x");
    fs::create_directory(dir / "DATA/zz");
    WalkGate gate;
    std::vector<BuildProgress> seen;
    BuildHooks hooks = gate.hooks(&seen);
    hooks.onFolderListed = [&](const std::string& folder) {
        if (folder == (dir / "DATA/zz").string()) {
            EXPECT_TRUE(gate.waitForAppend(64));
        }
    };
    BuildRequest r = requestFor(dir);
    r.jobs = 2;
    ASSERT_TRUE(buildArchive(r, hooks).written);
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.back().listing);
    EXPECT_EQ(seen.back().filesDone, 64u);
    EXPECT_EQ(seen.back().filesTotal, 64u);
    EXPECT_EQ(seen.back().bytesTotal, 64u);
}

TEST(BuildRun, CancelDuringTheWalkStopsWalkAndWorkersAndWritesNothing) {
    // Stopped while the walk is held in DATA/sub: with one job before any file is read, with
    // two after the workers began. The walk goes no deeper and the old archive stays.
    for (unsigned jobs : {1u, 2u}) {
        test::TempDir dir;
        makeTwoLevelTree(dir);
        writeFile(dir / "game.kob", "old archive");
        std::stop_source stop;
        WalkGate gate;
        std::vector<std::string> listed;
        BuildHooks hooks = gate.hooks();
        hooks.stop = stop.get_token();
        hooks.onFolderListed = [&](const std::string& folder) {
            listed.push_back(folder);
            if (folder != (dir / "DATA/sub").string()) return;
            if (jobs > 1) {
                EXPECT_TRUE(gate.waitForAppend());
            }
            stop.request_stop();
        };
        BuildRequest r = requestFor(dir);
        r.jobs = jobs;
        const BuildReport report = buildArchive(r, hooks);
        const std::string what = std::to_string(jobs) + " job(s)";
        EXPECT_FALSE(report.written) << what;
        ASSERT_TRUE(report.failure.has_value()) << what;
        EXPECT_EQ(report.failure->code(), ErrorCode::cancelled) << what;
        EXPECT_EQ(std::string(report.failure->what()),
                  "build cancelled; archive '" + (dir / "game.kob").string() + "' was not written")
            << what;
        EXPECT_TRUE(report.entries.empty()) << what;
        EXPECT_EQ(listed,
                  (std::vector<std::string>{(dir / "DATA").string(), (dir / "DATA/sub").string()}))
            << what;
        EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("old archive")) << what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
            << what;
    }
}

}  // namespace
}  // namespace kob
