// The build run: one source folder tree into one archive.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/error.h"
#include "archive/format_version.h"
#include "pack/source_walk.h"

namespace kob {

// The most workers a build runs. Past the processors, more only keep more reads in flight for
// a slow disk, and each costs a thread's stack, its buffers and two batches in flight: a count
// beyond this is a mistake, not a wish.
inline constexpr unsigned kMaxJobs = 256;

struct BuildRequest {
    std::string sourceFolder;
    std::string namePrefix = "DATA";
    std::string archivePath = "gamedata.kob";
    std::string methodString = "1";
    FormatVersion version = ArchiveVersion::v3;
    bool recordMethods = false;         // versions 1 and 2: record the method string
    std::vector<std::string> excludes;  // see WalkOptions
    // Workers that read and encode, at most kMaxJobs; 0 means one per processor (up to it).
    unsigned jobs = 1;
    // Entry names in the system's code page (on Windows; as the builder there writes them) or
    // in UTF-8, the same on every machine. On POSIX both record the names' bytes unchanged.
    NameEncoding nameEncoding = NameEncoding::codePage;
    // List every entry in BuildReport::entries. A caller that needs only their number spares
    // the build a record per entry: on a tree of many small files, a twentieth of its time.
    bool listEntries = true;
    // Look at each file's size as the walk lists it, so that the progress has the bytes to
    // come (BuildProgress::bytesTotal). A caller that shows no progress spares the build a
    // look-up of every file's name, a tenth of packing many small files: each size is then
    // taken when the file is opened, bytesTotal stays 0, and a stored archive that cannot hold
    // the files fails once the files opened so far overflow it, not on the listing alone.
    bool listSizes = true;
};

struct BuildProgress {
    std::uint64_t filesDone = 0;
    std::uint64_t filesTotal = 0;
    std::uint64_t bytesDone = 0;   // source bytes read so far
    std::uint64_t bytesTotal = 0;  // source bytes as listed by the walk (see listSizes)
    std::string currentPath;
    // The walk is still going: the totals are those listed so far, and will grow.
    bool listing = false;
};

struct AddedEntry {
    std::string name;
    std::string method;  // the method string applied to this entry
    std::uint32_t originalSize = 0;
    std::uint32_t storedSize = 0;
};

// A build that ran with fewer workers than it asked for, because the system would start no
// more threads (a limit on processes, or no memory left for a thread's stack). The archive is
// the same whatever the workers: only the time differs.
struct WorkerShortfall {
    unsigned asked = 0;
    unsigned started = 0;  // 0: the files were read on the build's own thread, as with one job
    std::string reason;    // the system's, for the first thread it refused
};

struct BuildReport {
    bool written = false;               // the archive exists at its path, complete
    std::optional<Error> failure;       // why nothing was written
    std::vector<AddedEntry> entries;    // when the request asks to list them
    std::uint64_t entryCount = 0;       // entries in the archive, listed or not
    std::vector<SkippedPath> problems;  // files and folders left out, and why
    std::uint64_t bytesRead = 0;
    std::uint64_t archiveSize = 0;
    std::optional<WorkerShortfall> workerShortfall;  // when the workers were fewer than asked
};

struct BuildHooks {
    // Called from the thread that runs the build, after each file and once at the start.
    std::function<void(const BuildProgress&)> onProgress;
    // A stop request ends the build with ErrorCode::cancelled; nothing is replaced.
    std::stop_token stop;
    // For tests. When set, the build waits for the walk to finish and calls it before any
    // file is read: the moment to change the tree behind the listing's back. Otherwise the
    // files are read while the walk goes on.
    std::function<void()> afterWalk;
    // For tests. Called on the walk's own thread with each folder's path once its names are
    // read: the moment to hold the walk back, or to change the folder behind its back.
    std::function<void(const std::string& folderPath)> onFolderListed;
    // For tests. Called on the build's thread before it starts each thread of its own: the
    // walk's, then each worker's. What it throws (std::system_error, as std::jthread reports a
    // thread the system refused) stands for the system refusing that thread.
    std::function<void()> beforeThreadStart;
    // For tests. Called on a worker's own thread as it takes each batch: what it throws stands
    // for what a worker may meet beside a file's own failures (memory running out).
    std::function<void()> onWorkerBatch;
};

// The handles a build of `jobs` workers (0: all cores) may hold open at once: the folders it
// keeps open for their files, a file for each worker, the archive and a margin. A caller that
// makes room for them (platform::reserveHandles) before it starts threads of its own spares
// the build the waits of a growing table; the build makes room itself otherwise.
std::size_t handlesForBuild(unsigned jobs);

// Runs a build. Never throws for anything that concerns the request, the tree or the archive:
// the report says what happened. An existing archive at the path is replaced only when the
// new one is complete.
BuildReport buildArchive(const BuildRequest& request, const BuildHooks& hooks = {});

// The failure of a build that ran out of memory (ErrorCode::outOfMemory), for whoever runs
// builds and catches what escapes them.
Error buildOutOfMemory(const std::string& archivePath);

// The failure of a build stopped on request (ErrorCode::cancelled).
Error buildCancelled(const std::string& archivePath);

}  // namespace kob
