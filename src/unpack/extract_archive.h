// The extraction run: entries of an archive written as files below a folder, and never anywhere
// else (see ExtractedFile). What every front end calls; it prints nothing and the report says
// what happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/error.h"
#include "platform/names.h"

namespace kob {

struct ExtractRequest {
    // The archive: `reader` when given (not owned; no other thread may use it during the call,
    // which may determine its method string), otherwise the file at `archivePath`, opened with
    // `readOptions` (the method string of a version 1 or 2 archive, the largest entry allowed).
    ArchiveReader* reader = nullptr;
    std::string archivePath;
    ReadOptions readOptions;
    std::string destination = ".";   // created when missing
    std::vector<std::string> names;  // entries, or folders of entries; empty: every entry
    bool force = false;              // replace files (and links) already at an entry's path
    // How the archive records its names (see BuildRequest); `names` are path texts all the same.
    NameEncoding nameEncoding = NameEncoding::codePage;
};

enum class ExtractOutcome : std::uint8_t {
    written,     // the file is at its path, complete
    refused,     // its name is unsafe, or an earlier entry takes its path; nothing was touched
    notWritten,  // the destination could not take it; a file that was there stays as it was
    damaged,     // the entry does not decode, or the archive could not be read; nothing is left
};

struct ExtractedEntry {
    std::size_t index = 0;  // position in the table
    std::string name;
    ExtractOutcome outcome = ExtractOutcome::written;
    std::uint64_t bytes = 0;  // written
    // refused, notWritten: why, as a message without the entry's own name; damaged: the
    // reader's message, which names the archive and the entry.
    std::string cause;
};

struct ExtractProgress {
    std::size_t entriesDone = 0;
    std::size_t entriesTotal = 0;  // entries selected
    std::uint64_t bytesDone = 0;   // written so far
    std::string currentName;       // the entry just finished (empty at the start)
};

// One piece of an entry has been written to its (still temporary) file.
struct ExtractPiece {
    std::string_view entryName;
    std::uint64_t written = 0;          // bytes of the entry so far
    std::optional<std::uint64_t> size;  // what the entry records (versions 2 and 3)
};

struct ExtractReport;

struct ExtractHooks {
    // Called from the calling thread once at the start and after each entry.
    std::function<void(const ExtractProgress&)> onProgress;
    // Called from the calling thread after each entry is handled, with the report so far: its
    // last entry is that one, and its unmatchedNames are already complete. For a front end that
    // tells what happens as it happens.
    std::function<void(const ExtractReport&)> onEntry;
    // Called from the calling thread after each piece (at most 1 MiB) written to a file.
    std::function<void(const ExtractPiece&)> afterPiece;
    // A stop request ends the run with ErrorCode::cancelled, before the next entry or piece; the
    // file being written then is discarded, and those written before stay.
    std::stop_token stop;
};

struct ExtractReport {
    // Why the run stopped short: the archive cannot be read, its method string is unknown, or
    // the destination cannot be opened (nothing was written then); or it was cancelled.
    std::optional<Error> failure;
    std::vector<std::string> unmatchedNames;  // names given that take no entry
    // Entries of the table whose names lost a leading '/' or drive letter, so that they are
    // extracted below the destination, and the first of them; known before the first entry.
    std::size_t rootsRemoved = 0;
    std::string firstRootRemoved;
    std::vector<ExtractedEntry> entries;  // each selected entry handled, in table order
    std::size_t filesWritten = 0;
    std::uint64_t bytesWritten = 0;

    // Names that took no entry, and entries not written. A failure is not counted.
    std::size_t problems() const noexcept;
};

// Runs an extraction. Never throws for anything that concerns the request, the archive or the
// destination: the report says what happened. No error and no stop leaves a partial file: a
// small file is made only once its bytes are decoded and sound, a large one takes its name only
// when complete.
ExtractReport extractArchive(const ExtractRequest& request, const ExtractHooks& hooks = {});

}  // namespace kob
