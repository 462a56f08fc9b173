// The build run: open the archive, walk the tree on a thread of its own while the files it
// lists are packed, and replace the archive only when it is complete.
#include "pack/build_archive.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <stop_token>
#include <system_error>
#include <thread>

#include "archive/archive_writer.h"
#include "archive/entry_path.h"
#include "archive/path_text.h"
#include "pack/archive_walk.h"
#include "pack/file_packer.h"
#include "pack/source_file_as_archive.h"
#include "pack/source_hints.h"
#include "pack/walk_feed.h"
#include "platform/process.h"

namespace kob {

namespace {

unsigned jobsFor(unsigned requested) {
    return std::min(requested == 0 ? std::max(1u, std::thread::hardware_concurrency()) : requested,
                    kMaxJobs);
}

// What a build of `jobs` workers holds beside its kept folders: a file or two for each worker,
// the archive, the walk's own path of folders, the standard streams and a margin.
std::size_t handlesBesideKept(unsigned jobs) {
    return 2 * std::size_t{jobs} + 64;
}

// Folders kept open for their files: a quarter of the handles the process may hold, so that
// the walk's own path, the workers' files and whoever runs the build keep plenty; none when
// the limit leaves no room beside what the build holds anyway (the files are then opened by
// their paths), where a floor of sixteen once took the handles that the walk needed to list
// its folders at all.
unsigned keptFolders(unsigned jobs) {
    const std::size_t limit = platform::handleLimit();
    const std::size_t beside = handlesBesideKept(jobs);
    const std::size_t room = limit > beside ? limit - beside : 0;
    return static_cast<unsigned>(std::min<std::size_t>({limit / 4, room, 4096}));
}

}  // namespace

std::size_t handlesForBuild(unsigned jobs) {
    return std::size_t{keptFolders(jobsFor(jobs))} + handlesBesideKept(jobsFor(jobs));
}

Error buildCancelled(const std::string& archivePath) {
    return Error(ErrorCode::cancelled, archivePath,
                 "build cancelled; archive " + quotePath(archivePath) + " was not written");
}

Error buildOutOfMemory(const std::string& archivePath) {
    return Error(ErrorCode::outOfMemory, archivePath,
                 "not enough memory; archive " + quotePath(archivePath) + " was not written");
}

BuildReport buildArchive(const BuildRequest& request, const BuildHooks& hooks) {
    BuildReport report;
    if (request.jobs > kMaxJobs) {
        // Before anything is sized for them: 2^32 - 1 of them asked for the memory of as many
        // results in flight, and failed as if the machine had too little.
        report.failure = Error(ErrorCode::invalidArgument, request.archivePath,
                               "a build runs at most " + std::to_string(kMaxJobs) +
                                   " workers, not " + std::to_string(request.jobs));
        return report;
    }
    ArchiveWriter writer;
    const unsigned jobs = jobsFor(request.jobs);
    platform::reserveHandles(handlesForBuild(jobs));  // the table stays as it is if the caller did
    std::optional<SourceWalker> walker;
    try {
        // Every entry of such a prefix would be one that no extraction takes out again.
        if (const std::string problem = namePrefixProblem(request.namePrefix); !problem.empty()) {
            const std::string cause = problem + "; extraction would refuse every entry";
            throw Error(ErrorCode::invalidArgument, request.namePrefix,
                        "name prefix " + quoteName(request.namePrefix) + ": " + cause, cause);
        }
        refuseSourceFileAsArchive(request.sourceFolder, request.archivePath);
        // An archive already at the path is left out, and so is the one being written.
        WalkOptions walkOptions =
            archiveWalkOptions(request.sourceFolder, request.namePrefix, request.excludes,
                               request.archivePath, request.nameEncoding);

        writer.openArchive(pathOfText(request.archivePath), request.methodString,
                           request.recordMethods, request.version);
        walkOptions.skipIdentities.push_back(writer.fileIdentity());
        walkOptions.keptFolders = keptFolders(jobs);
        walkOptions.lookAtSizes = request.listSizes;
        FilePacker::Options packing{jobs, request.listEntries, walkOptions.skipIdentities};
        StoredFit fit(writer);
        // Only a stored archive's size follows from its files' sizes.
        if (!request.listSizes && storesEveryFile(writer)) packing.fit = &fit;

        // The walk stops on the build's stop request, and when the build fails.
        std::stop_source walkStop;
        const std::stop_callback forwardStop(hooks.stop, [&walkStop] { walkStop.request_stop(); });
        walkOptions.stop = walkStop.get_token();
        WalkFeed feed(storesEveryFile(writer) ? WalkFeed::kStoredBatch : WalkFeed::kCodedBatch);
        walkOptions.onFile = [&feed, &fit](SourceFile&& file) {
            fit.add(file);
            feed.add(std::move(file));
        };
        walker.emplace(std::move(walkOptions));
        if (hooks.onFolderListed) walker->setListedHook(hooks.onFolderListed);
        const auto walk = [&] {
            try {
                walker->walk();
                feed.finish(nullptr);
            } catch (const Error& e) {
                feed.finish(std::make_exception_ptr(
                    e.code() == ErrorCode::cancelled ? buildCancelled(writer.path()) : e));
            } catch (...) {
                feed.finish(std::current_exception());
            }
        };

        {
            std::jthread walking;
            struct JoinWalk {
                std::stop_source& stop;
                std::jthread& thread;
                ~JoinWalk() {  // also on a failure: nobody waits for the walk any longer
                    stop.request_stop();
                    if (thread.joinable()) thread.join();
                }
            } joinWalk{walkStop, walking};
            // One job reads after the walk, as it would read one file after another anyway.
            if (jobs > 1) {
                try {
                    if (hooks.beforeThreadStart) hooks.beforeThreadStart();
                    walking = std::jthread(walk);
                } catch (const std::system_error&) {
                    // The system starts no thread for it: the listing comes before the reading,
                    // as with one job, and the archive is the same.
                    walk();
                }
            } else {
                walk();
            }
            if (hooks.afterWalk) {
                feed.waitFinished();
                hooks.afterWalk();
            }
            FilePacker(feed, writer, hooks, std::move(packing)).run(report);
        }

        // A stop asked after the last file (or of a tree with none, where no file's step looks
        // at it) still finds the old archive in place: it must stay so.
        if (hooks.stop.stop_requested()) throw buildCancelled(writer.path());
        report.archiveSize = writer.size();
        writer.closeArchive();
        report.written = true;
    } catch (const Error& e) {
        writer.discard();
        report.failure = e;
        report.written = false;
    } catch (const std::bad_alloc&) {
        writer.discard();
        report.failure = buildOutOfMemory(request.archivePath);
        report.written = false;
    }
    // The walk's problems come first, as the walk found them before any file was read.
    if (walker) {
        report.problems.insert(report.problems.begin(),
                               std::make_move_iterator(walker->problems().begin()),
                               std::make_move_iterator(walker->problems().end()));
    }
    if (!report.written) {
        report.entries.clear();
        report.entryCount = 0;
    }
    return report;
}

}  // namespace kob
