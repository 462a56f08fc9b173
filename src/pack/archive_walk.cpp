// archiveWalkOptions: the identity of the archive's file is taken through its links, so that any
// name that leads to it (a link, a relative path) is left out alike.
#include "pack/archive_walk.h"

#include "pack/source_file_as_archive.h"
#include "platform/folders.h"

namespace kob {

WalkOptions archiveWalkOptions(const std::string& sourceFolder, const std::string& namePrefix,
                               const std::vector<std::string>& excludes,
                               const std::string& archivePath, NameEncoding nameEncoding) {
    WalkOptions options{sourceFolder, namePrefix, excludes, {}, nameEncoding, {}, 0, {}, {}};
    leaveOutOfWalk(options, archivePath);
    return options;
}

void leaveOutOfWalk(WalkOptions& options, const std::string& path) {
    platform::FileStatus status;
    if (path.empty() || platform::statusOf(path, status) != 0) return;
    // A file there that is no archive, and not empty, is one of the user's; named in the tree
    // too (a hard link), it stays there when the build replaces this name, and is packed.
    if (status.kind == platform::FileKind::regular && status.size != 0 && !startsAsArchive(path))
        return;
    options.skipIdentities.push_back(status.identity);
}

}  // namespace kob
