// The build run: open the archive, walk the tree, pack the files, and replace the archive
// only when it is complete.
#include "pack/build_archive.h"

#include <algorithm>
#include <new>
#include <thread>

#include "archive/archive_writer.h"
#include "archive/entry_path.h"
#include "archive/path_text.h"
#include "pack/archive_walk.h"
#include "pack/file_packer.h"
#include "platform/process.h"

namespace kob {

namespace {

// Folders kept open for their files: a quarter of the handles the process may hold, so that
// the walk's own path, the workers' files and whoever runs the build keep plenty.
unsigned keptFolders() {
    return static_cast<unsigned>(std::clamp<std::size_t>(platform::handleLimit() / 4, 16, 4096));
}

}  // namespace

Error buildOutOfMemory(const std::string& archivePath) {
    return Error(ErrorCode::outOfMemory, archivePath,
                 "not enough memory; archive " + quotePath(archivePath) + " was not written");
}

BuildReport buildArchive(const BuildRequest& request, const BuildHooks& hooks) {
    BuildReport report;
    ArchiveWriter writer;
    try {
        // An archive already at the path is left out, and so is the one being written.
        WalkOptions walkOptions =
            archiveWalkOptions(request.sourceFolder, request.namePrefix, request.excludes,
                               request.archivePath, request.nameEncoding);

        writer.openArchive(pathOfText(request.archivePath), request.methodString,
                           request.recordMethods, request.version);
        walkOptions.skipIdentities.push_back(writer.fileIdentity());
        walkOptions.keptFolders = keptFolders();

        SourceWalker walker(std::move(walkOptions));
        walker.walk();
        report.problems = std::move(walker.problems());

        unsigned jobs =
            request.jobs == 0 ? std::max(1u, std::thread::hardware_concurrency()) : request.jobs;
        jobs = static_cast<unsigned>(
            std::min<std::size_t>(jobs, std::max<std::size_t>(walker.files().size(), 1)));
        FilePacker(walker.files(), writer, hooks, jobs).run(report);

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
    if (!report.written) report.entries.clear();
    return report;
}

}  // namespace kob
