// The walk of a source folder as an archive sees it: the same options for the build that packs
// the folder and for the comparison that checks an archive against it, so that the two can
// never disagree about which files belong in the archive.
#pragma once

#include <string>
#include <vector>

#include "pack/source_walk.h"
#include "platform/names.h"

namespace kob {

// Walk options for `sourceFolder`, its entries named below `namePrefix`, leaving out what
// `excludes` match and the file now at `archivePath` (by identity, whatever name leads to it):
// an archive kept inside its own source folder is never one of its entries. A path where
// nothing is yet adds no identity, nor one where a file is that is neither empty nor an archive.
// Names are recorded in `nameEncoding`. Never throws for the paths; they are looked at only here.
WalkOptions archiveWalkOptions(const std::string& sourceFolder, const std::string& namePrefix,
                               const std::vector<std::string>& excludes,
                               const std::string& archivePath, NameEncoding nameEncoding);

// Leaves the file now at `path` out of the walk as well, as archiveWalkOptions leaves out the
// archive: for a second archive that the run writes inside the folder.
void leaveOutOfWalk(WalkOptions& options, const std::string& path);

}  // namespace kob
