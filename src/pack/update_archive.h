// Updating an archive: a new archive in which the entries left alone keep their stored bytes
// exactly (copied, never decoded and coded again), and the entries replaced or added are coded
// as a pack of that archive codes them (its version, method string and recorded method).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/error.h"
#include "archive/skipped_path.h"
#include "platform/names.h"

namespace kob {

struct EntryChange {
    enum class Kind : std::uint8_t { add, replace, remove };
    Kind kind = Kind::add;
    std::string name;  // the entry, as a path text (recorded in the request's name encoding)
    std::string file;  // add, replace: the file whose bytes it takes
};

struct UpdateRequest {
    std::string archivePath;
    ReadOptions readOptions;  // the method string of a version 1 or 2 archive
    // Where the updated archive goes; none: the archive itself, replaced when complete. An empty
    // path is refused, never taken for the archive.
    std::optional<std::string> outputPath;
    // Applied in order; each names a distinct entry name, and changes every entry of the name
    // where the table repeats it.
    std::vector<EntryChange> changes;
    // A folder walked as `kob pack` walks it with the archive's prefix: each file whose bytes
    // differ from its entry replaces it, each file without an entry is added.
    std::string fromFolder;
    std::vector<std::string> excludes;  // for the walk of fromFolder
    NameEncoding nameEncoding = NameEncoding::codePage;
};

struct UpdateReport {
    bool written = false;
    std::optional<Error> failure;                       // why nothing was written
    std::vector<std::string> replaced, added, removed;  // entry names, in the new table's order
    std::size_t kept = 0;                               // entries copied as they were stored
    // What the walk of fromFolder left out, and the files it found that could not be read or
    // coded (their entries kept as stored, or not added).
    std::vector<SkippedPath> problems;
    std::uint64_t archiveSize = 0;
};

// Writes the updated archive: the old entries in table order (removed ones left out, replaced
// ones in their place), then the added ones in the order given, then those the walk adds in
// walk order. Never throws for anything that concerns the request: a change that names no
// entry (replace, remove), an entry that exists (add), an added entry that extraction would
// refuse (for its own name, or for its path beside the entries before it: one with a '..'
// component, a folder of an entry...), a file of a change that cannot be read, an archive that
// cannot be read or whose method string is unknown are failures, and nothing is written. A file
// of the walk of fromFolder that cannot be read or coded (too large, vanished, no longer a
// regular file) is a problem instead, as for `kob pack`: its entry stays as stored, or it is not
// added, and the rest is written.
// An archive at the output path is replaced only when the new one is complete.
UpdateReport updateArchive(const UpdateRequest& request);

}  // namespace kob
