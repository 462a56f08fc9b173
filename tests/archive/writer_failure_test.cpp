// The writer on failure: an existing archive is never damaged, and no temporary file remains.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/error.h"
#include "archive/methods.h"
#include "archive/output_file.h"
#include "platform/fault_plan.h"
#include "support/archive_bytes.h"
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

// Counts the direct children of the folder, subfolders included, without descending. A leftover
// temporary file therefore raises the count by one, whatever it is called.
std::size_t filesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

#ifndef _WIN32
// Lowers the file size limit for the current process while it lives: writes beyond it fail
// with EFBIG, as they would on a full disk.
class FileSizeLimit {
  public:
    // SIGXFSZ must be ignored before the limit applies: by default that signal ends the process,
    // and the write would never return its error.
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Starts from the limits just read and lowers the soft one alone. The hard limit stays as
        // it was, so an unprivileged process may raise the soft limit again in the destructor.
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

  private:
    // Filled by the constructor before anything is lowered, and put back by the destructor.
    rlimit saved_{};
};
#endif

// Discarding after an entry was accepted must drop the new data and the temporary file, and leave
// the file of the same name as it was.
TEST(WriterFailure, DiscardLeavesExistingArchiveUntouched) {
    test::TempDir dir;
    writeFile(dir / "game.kob", "previous archive");
    ArchiveWriter writer;
    writer.openArchive(dir / "game.kob", "0", false, ArchiveVersion::v1);
    writer.addEntry("a", bytesOf("new"));
    writer.discard();
    EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("previous archive"));
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(WriterFailure, ArchiveIsReplacedOnlyAtClose) {
    test::TempDir dir;
    writeFile(dir / "game.kob", "previous archive");
    ArchiveWriter writer;
    writer.openArchive(dir / "game.kob", "0", false, ArchiveVersion::v3);
    writer.addEntry("a", bytesOf("new"));
    // Read while the writer is still open: the entry has been accepted, yet the final name must
    // still show the old contents.
    EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("previous archive"));
    writer.closeArchive();
    // Header 16, payload 3, then one table entry of method byte, 2-byte name length, 1-byte name
    // and 12 bytes of numbers: 35 in all.
    EXPECT_EQ(readFile(dir / "game.kob").size(), 16u + 3 + 1 + 2 + 1 + 12);
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

// The message has to name the parent folder as the cause, not merely the archive that could not be
// written.
TEST(WriterFailure, MissingFolderIsNamedInTheError) {
    test::TempDir dir;
    ArchiveWriter writer;
    const fs::path path = dir / "no/such/folder/game.kob";
    try {
        writer.openArchive(path, "0", false, ArchiveVersion::v1);
        FAIL() << "opened an archive in a missing folder";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::notFound);
        EXPECT_EQ(std::string(e.what()), "cannot write archive '" + path.string() + "': folder '" +
                                             path.parent_path().string() + "' does not exist");
    }
    // A failed open leaves the writer closed.
    EXPECT_FALSE(writer.isOpen());
}

TEST(WriterFailure, FullDiskKeepsOldArchiveAndRemovesTemporary) {
    test::TempDir dir;
    writeFile(dir / "game.kob", "previous archive");
    ArchiveWriter writer;
    // Method "0" stores the payload unchanged. Under a method that shrinks repeated bytes, the
    // block below might never reach the failing size.
    writer.openArchive(dir / "game.kob", "0", false, ArchiveVersion::v1);
    // 3 MiB against a fault after 1 MiB, so the failure comes in the middle of the payload.
    const std::vector<std::uint8_t> big(3u << 20, 0x5A);
    {
        // The inner block takes the fault away before the cleanup and the checks. The plan is
        // declared ahead of its installer and so outlives it.
        platform::FaultPlan plan;
        plan.failWrites(platform::Condition::noSpace, 1u << 20);
        platform::ScopedFaultPlan installed(plan);
        // The error may surface while adding or while closing, depending on when the bytes are
        // written, so both calls are in the try block.
        try {
            writer.addEntry("big", big);
            writer.closeArchive();
            FAIL() << "a write to a full disk succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::noSpace);
            // The error speaks of the archive the caller asked for, not of the temporary file that
            // was being written.
            EXPECT_EQ(e.subject(), (dir / "game.kob").string());
            EXPECT_NE(std::string(e.what()).find("cannot write archive"), std::string::npos);
        }
    }
    // Called whether the failure came from adding or from closing, so it has to work in either
    // state.
    writer.discard();
    EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("previous archive"));
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

// Both faults strike at the last stage, when all entries have been accepted. The wording tells
// them apart: a failed rename is a failure to replace, a failed sync a failure to write.
TEST(WriterFailure, FailedRenameOrSyncKeepsOldArchiveAndRemovesTemporary) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*plan)(platform::FaultPlan&);
        const char* verb;
    };
    const Case cases[] = {
        {"rename", [](platform::FaultPlan& p) { p.failRenames(platform::Condition::ioFailure); },
         "cannot replace archive"},
        {"sync", [](platform::FaultPlan& p) { p.failSyncs(platform::Condition::ioFailure); },
         "cannot write archive"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        writeFile(dir / "game.kob", "previous archive");
        ArchiveWriter writer;
        writer.openArchive(dir / "game.kob", "0", false, ArchiveVersion::v3);
        writer.addEntry("a", bytesOf("new"));
        // Installed after the archive was opened and the entry added, so that the fault can only
        // hit the close.
        platform::FaultPlan plan;
        c.plan(plan);
        platform::ScopedFaultPlan installed(plan);
        try {
            writer.closeArchive();
            FAIL() << c.name << ": the archive was replaced";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::io) << c.name;
            // rfind with position 0 looks at the start of the text alone, so this checks that the
            // message begins with the verb.
            EXPECT_EQ(std::string(e.what()).rfind(c.verb, 0), 0u) << c.name << ": " << e.what();
        }
        // No discard() is called in this test: a failed close must itself close the writer and
        // remove the temporary file.
        EXPECT_FALSE(writer.isOpen()) << c.name;
        EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("previous archive")) << c.name;
        EXPECT_EQ(filesIn(dir.path()), 1u) << c.name;
    }
}

#ifndef _WIN32
// The same through the system's own refusal: a real EFBIG from a real write.
TEST(WriterFailure, FailedWriteKeepsOldArchiveAndRemovesTemporary) {
    test::TempDir dir;
    writeFile(dir / "game.kob", "previous archive");
    ArchiveWriter writer;
    writer.openArchive(dir / "game.kob", "0", false, ArchiveVersion::v1);
    // Three times the limit set below, and stored as it is, so the write is bound to cross it.
    const std::vector<std::uint8_t> big(3u << 20, 0x5A);
    {
        // The limit holds for the whole process, so it is confined to this block and lifted before
        // the checks.
        FileSizeLimit limit(1u << 20);
        try {
            writer.addEntry("big", big);
            writer.closeArchive();
            FAIL() << "a write beyond the file size limit succeeded";
        } catch (const Error& e) {
            // A file grown too large is reported as a limit, while a full disk gives noSpace.
            EXPECT_EQ(e.code(), ErrorCode::limit);  // EFBIG
            EXPECT_NE(std::string(e.what()).find("cannot write archive"), std::string::npos);
        }
    }
    writer.discard();
    EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("previous archive"));
    EXPECT_EQ(filesIn(dir.path()), 1u);
}
#endif

// Calls that break the writer's contract are misuse, not a failed write: nothing was tried.
TEST(WriterMisuse, CallsOnAClosedWriter) {
    test::TempDir dir;
    // A source that ends at once by returning 0, so the call could not fail for want of data.
    const auto noBytes = [](std::span<std::uint8_t>) { return std::size_t{0}; };
    struct Case {
        std::string name;
        std::function<void(ArchiveWriter&)> call;
    };
    // One case each for a writer never opened, one closed and one discarded, with a different way
    // of adding in each. The lambdas refer to dir, which must outlive them.
    const std::vector<Case> cases = {
        {"add before open", [](ArchiveWriter& w) { w.addEntry("x", bytesOf("a")); }},
        {"append after close",
         [&](ArchiveWriter& w) {
             w.openArchive(dir / "closed.kob", "0", false, ArchiveVersion::v2);
             w.closeArchive();
             EncodedEntry entry{"x", "", ByteBuffer{'a'}, 1};
             w.appendEntry(entry);
         }},
        {"stream after discard",
         [&](ArchiveWriter& w) {
             w.openArchive(dir / "discarded.kob", "0", false, ArchiveVersion::v2);
             w.discard();
             w.appendStored("x", noBytes);
         }},
    };
    for (const Case& c : cases) {
        // A fresh writer per case, because the cases themselves bring it into the state they test.
        ArchiveWriter writer;
        try {
            c.call(writer);
            FAIL() << c.name << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::misuse) << c.name << ": " << e.what();
        }
    }
    // The output file applies the same rule on its own: writing before it is created is misuse,
    // not an I/O error.
    OutputFile unopened;
    try {
        unopened.write(bytesOf("a"));
        FAIL() << "wrote to an output file never created";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::misuse) << e.what();
    }
}

// The header keeps the method's length in one byte, so 255 characters are the most it can record
// and 256 would not fit.
TEST(WriterFailure, RecordedMethodOver255CharactersIsRefused) {
    test::TempDir dir;
    ArchiveWriter writer;
    EXPECT_THROW(writer.openArchive(dir / "a.kob", std::string(256, '1'), true, ArchiveVersion::v1),
                 Error);
    // Checked while the writer is still alive, so the refused open itself must leave no file; the
    // destructor's cleanup cannot account for it.
    EXPECT_EQ(filesIn(dir.path()), 0u);
}

}  // namespace
}  // namespace kob

namespace kob {
namespace {

// A stored entry streamed in pieces: a source that fails half-way leaves no trace.
TEST(WriterStreaming, FailedSourceIsUndoneAndTheArchiveGoesOn) {
    // Two entries fail between "first" and "last", one in the middle of its data and one for its
    // name. Neither may leave a byte, a record or a gap in the archive.
    test::TempDir dir;
    ArchiveWriter streamed;
    streamed.openArchive(dir / "streamed.kob", "0", false, ArchiveVersion::v2);
    streamed.addEntry("first", bytesOf("abc"));
    int pieces = 0;
    // An error thrown by the source does not leave appendStored: it comes back as skipped, without
    // a record, and the writer stays usable.
    const StoredAppend broken =
        streamed.appendStored("broken", [&](std::span<std::uint8_t> piece) -> std::size_t {
            // The first two calls fill their pieces completely, so data has already been taken in
            // when the third one throws.
            if (++pieces == 3) throw Error(ErrorCode::io, "src", "cannot read 'src'");
            std::fill(piece.begin(), piece.end(), 0x42);
            return piece.size();
        });
    EXPECT_FALSE(broken.record);
    // Fatal, because the lines below look inside the optional.
    ASSERT_TRUE(broken.skipped.has_value());
    EXPECT_EQ(broken.skipped->path, "broken");
    EXPECT_EQ(broken.skipped->message(), "cannot read 'src'");
    // A name over the limit is also returned as skipped here, whereas addEntry throws for it.
    const StoredAppend tooLong =
        streamed.appendStored(std::string(260, 'n'), [](auto) { return std::size_t{0}; });
    EXPECT_FALSE(tooLong.record);
    ASSERT_TRUE(tooLong.skipped.has_value());
    EXPECT_EQ(tooLong.skipped->code, ErrorCode::limit);
    // A source of five bytes: it hands out what fits in the piece, counts down, and at last
    // returns 0, which ends the entry.
    std::size_t left = 5;
    streamed.appendStored("last", [&](std::span<std::uint8_t> piece) {
        const std::size_t n = std::min(left, piece.size());
        std::fill_n(piece.begin(), n, 0x7A);
        left -= n;
        return n;
    });
    streamed.closeArchive();

    ArchiveWriter whole;
    whole.openArchive(dir / "whole.kob", "0", false, ArchiveVersion::v2);
    whole.addEntry("first", bytesOf("abc"));
    whole.addEntry("last", bytesOf("zzzzz"));
    whole.closeArchive();
    // Equal bytes mean that the payload of "last" follows "first" directly, at 17 + 3 = 20, as if
    // the failed entries had never been tried.
    EXPECT_EQ(readFile(dir / "streamed.kob"), readFile(dir / "whole.kob"));
}

TEST(WriterRun, HasTheBytesOfEntriesAppendedOneByOne) {
    // Payloads coded back to back, an empty one among them, in one write: the archive is the
    // one made entry by entry, in every version, stored or coded.
    test::TempDir dir;
    // Runs of one letter, a nearly uniform text, a short one without repeats and an empty file, so
    // that payloads grow, shrink or vanish according to the method.
    const std::vector<std::pair<std::string, std::string>> runFiles = {
        {"b", "xxxxxxxxy"}, {"empty", ""}, {"c/d.xml", "zzzzzy!"}, {"e.bin", "abc"}};
    const struct {
        ArchiveVersion version;
        const char* method;
    } cases[] = {{ArchiveVersion::v1, "0"},  {ArchiveVersion::v2, "0"}, {ArchiveVersion::v2, "12"},
                 {ArchiveVersion::v1, "21"}, {ArchiveVersion::v1, "3"}, {ArchiveVersion::v2, "1x2"},
                 {ArchiveVersion::v3, ""}};
    for (const auto& c : cases) {
        ArchiveWriter run;
        run.openArchive(dir / "run.kob", c.method, false, c.version);
        run.addEntry("first", bytesOf("abc"));
        // A run is a list of entries plus one buffer with their payloads end to end, in the same
        // order. The entries hold sizes and no offsets, so order and sizes alone tell the payloads
        // apart.
        std::vector<ArchiveWriter::RunEntry> entries;
        ByteBuffer payloads;
        WorkBuffers wb;
        for (const auto& [name, text] : runFiles) {
            const std::vector<std::uint8_t> original = bytesOf(text);
            ByteBuffer bytes(original.begin(), original.end());
            // The encoder appends to payloads, so the growth since this point is the entry's
            // stored size. It has to be read before the call.
            const std::size_t start = payloads.size();
            std::string methodText =
                encodeEntryInto(name, bytes, c.version, c.method, wb, payloads);
            // The stored size comes first, then the size before coding.
            entries.push_back({name, std::move(methodText),
                               static_cast<std::uint32_t>(payloads.size() - start),
                               static_cast<std::uint32_t>(text.size())});
        }
        const std::vector<EntryRecord> records = run.appendRun(entries, payloads);
        ASSERT_EQ(records.size(), runFiles.size());
        EXPECT_EQ(records[2].name, "c/d.xml");
        // A payload begins where the one before it ends. The record before this one is the empty
        // file's, so when nothing is stored for it the two share an offset.
        EXPECT_EQ(records[2].offset, records[1].offset + records[1].storedSize);
        // An entry added after the run shows that the writer's offset and, in version 3, its key
        // position have moved past the whole run.
        run.addEntry("last", bytesOf("zz"));
        run.closeArchive();

        // The same files in the same order, given one at a time.
        std::vector<test::Entry> whole = {{"first", bytesOf("abc")}};
        for (const auto& [name, text] : runFiles) whole.push_back({name, bytesOf(text)});
        whole.push_back({"last", bytesOf("zz")});
        EXPECT_EQ(readFile(dir / "run.kob"), test::writeArchive(c.version, c.method, whole))
            << "version " << static_cast<int>(c.version) << ", method " << c.method;
    }
}

TEST(WriterRun, RefusesBeforeWriting) {
    // Each refusal leaves the archive as it was: the entries appended after it make the
    // archive they would make alone.
    test::TempDir dir;
    // The payload passed below is five bytes. The first case declares 2 + 2 = 4 and fails on the
    // sum; the other two add up to 5, so they can fail only on the text that is too long. In the
    // second case the bad entry comes after a good one, which must not be written either.
    const struct {
        const char* what;
        std::vector<ArchiveWriter::RunEntry> entries;
        ErrorCode code;
    } cases[] = {
        {"sizes that do not add up", {{"a", "", 2, 2}, {"b", "", 2, 2}}, ErrorCode::misuse},
        {"a name too long", {{"a", "", 3, 3}, {std::string(260, 'n'), "", 2, 2}}, ErrorCode::limit},
        {"a method text too long", {{"a", std::string(256, '1'), 5, 9}}, ErrorCode::limit},
    };
    // Taken by value, so appendRun works on a copy and the table stays as written.
    for (auto c : cases) {
        ArchiveWriter writer;
        writer.openArchive(dir / "run.kob", "", false, ArchiveVersion::v3);
        writer.addEntry("first", bytesOf("abc"));
        try {
            writer.appendRun(c.entries, bytesOf("12345"));
            // Not fatal, unlike FAIL(): the archive is still finished and compared after a wrong
            // acceptance.
            ADD_FAILURE() << "took " << c.what;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
        }
        writer.addEntry("last", bytesOf("zz"));
        writer.closeArchive();
        // The comparison covers payloads, offsets and scrambled names, so a key position advanced
        // by the refused names would show up in "last".
        EXPECT_EQ(readFile(dir / "run.kob"),
                  test::writeArchive(ArchiveVersion::v3, "",
                                     {{"first", bytesOf("abc")}, {"last", bytesOf("zz")}}))
            << c.what;
    }
}

// Streaming is limited to payloads stored as they are. Method "1" codes them, and version 3 picks
// a method for each entry whatever string it is given, so even "0" does not permit it there.
TEST(WriterStreaming, OnlyForStoredVersion1And2) {
    test::TempDir dir;
    const struct {
        std::string method;
        ArchiveVersion version;
    } cases[] = {{"1", ArchiveVersion::v2}, {"0", ArchiveVersion::v3}};
    for (const auto& c : cases) {
        ArchiveWriter writer;
        writer.openArchive(dir / "a.kob", c.method, false, c.version);
        try {
            // The wrong kind of archive is thrown as misuse, not returned as a skipped entry: the
            // fault lies in the call and not in the source.
            writer.appendStored("x", [](auto) { return std::size_t{0}; });
            FAIL() << "streamed into version " << static_cast<int>(c.version) << " \"" << c.method
                   << "\"";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::misuse) << e.what();
        }
    }
}

}  // namespace
}  // namespace kob
