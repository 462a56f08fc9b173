// The verification run: an archive's entries decoded one by one, and, given the folder it was
// packed from, compared with that folder walked exactly as the build walks it. What every front
// end calls; it prints nothing and the report says what was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/error.h"
#include "platform/names.h"

namespace kob {

struct VerifyRequest {
    // The archive: `reader` when given (not owned; no other thread may use it during the call,
    // which may determine its method string), otherwise the file at `archivePath`, opened with
    // `readOptions`. Either way the file at `archivePath`, when there is one, is left out of the
    // walk of `against`, as the build leaves out the archive it writes.
    ArchiveReader* reader = nullptr;
    std::string archivePath;
    ReadOptions readOptions;
    // The folder to compare with; empty: the entries are only decoded. `prefix` and `excludes`
    // as given to the build (see BuildRequest).
    std::string against;
    std::string prefix = "DATA";
    std::vector<std::string> excludes;
    // How the archive records its names, as given to the build (see BuildRequest).
    NameEncoding nameEncoding = NameEncoding::codePage;
    // Only these entries, as extraction takes names (see selectEntries), and only the source
    // files that they would take; empty: every entry and every file.
    std::vector<std::string> names;
    // List every entry checked in VerifyReport::entries. A caller that needs only their number
    // spares the run a record per entry: on an archive of many small entries, its memory
    // faults were a twentieth of the run's time.
    bool listEntries = true;
};

// One thing found wrong, in the order found: the walk's problems first, then the entries in
// table order, then the files missing from the archive.
struct VerifyProblem {
    enum class Kind : std::uint8_t {
        sourceSkipped,       // a source file or folder could not be walked or read
        refused,             // extraction would refuse the entry
        damaged,             // the entry does not decode, or the archive could not be read
        breaksFormat,        // it decodes, but breaks a rule that readers may rely on
        notInSource,         // the entry has no file in the source folder
        differs,             // the entry's bytes differ from its file's
        missingFromArchive,  // a file of the source folder has no entry
    };
    Kind kind = Kind::damaged;
    std::string entryName;   // the entry (or the name the file would have); empty for
                             // sourceSkipped
    std::string sourcePath;  // the file concerned, when there is one
    // sourceSkipped, damaged: the whole cause (a damaged entry's names the archive and entry);
    // the others: why, as a message without the entry's own name.
    std::string message;
};

// How an entry compared with its source file.
enum class EntryComparison : std::uint8_t {
    notCompared,       // no folder given, or extraction refuses the entry
    same,              // decoded to exactly the file's bytes
    differs,           // in size or in a byte
    notInSource,       // no file of that name
    sourceUnreadable,  // the file could not be opened or read
    notDecoded,        // the entry does not decode, so there was nothing to compare
};

struct VerifiedEntry {
    std::string name;
    bool refused = false;  // extraction would refuse it
    bool decoded = false;  // it decodes to its recorded size
    EntryComparison comparison = EntryComparison::notCompared;
};

struct VerifyProgress {
    std::size_t entriesDone = 0;
    std::size_t entriesTotal = 0;
    std::string currentName;  // the entry just checked (empty at the start)
};

struct VerifyHooks {
    // Called from the calling thread once before the first entry and after each entry.
    std::function<void(const VerifyProgress&)> onProgress;
    // Called from the calling thread with each problem as it is found (it is in the report
    // too). For a front end that tells what is wrong as it is found.
    std::function<void(const VerifyProblem&)> onProblem;
    // A stop request ends the run with ErrorCode::cancelled before the next entry or piece.
    std::stop_token stop;
};

struct VerifyReport {
    // Why the run stopped short: the archive cannot be read (a badArchive code means that it
    // breaks a rule of the format), its method string is unknown, or the source folder cannot
    // be walked; or it was cancelled. Problems found before a cancellation stay.
    std::optional<Error> failure;
    bool compared = false;                    // a source folder was walked
    std::vector<VerifiedEntry> entries;       // every entry checked, in table order, when asked
    std::uint64_t entryCount = 0;             // entries checked, listed or not
    std::vector<VerifyProblem> problems;      // in the order found
    std::vector<std::string> unmatchedNames;  // names given that take no entry

    // Nothing stopped the run and nothing was found wrong.
    bool ok() const noexcept { return !failure && problems.empty(); }
};

// Runs a verification. Never throws for anything that concerns the request, the archive or the
// folder: the report says what happened. Memory stays small whatever an entry claims: entries
// are decoded and compared as streams.
VerifyReport verifyArchive(const VerifyRequest& request, const VerifyHooks& hooks = {});

}  // namespace kob
