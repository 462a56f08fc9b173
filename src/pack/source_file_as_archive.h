// The archive path of a build pointing at a file of the tree it packs. The walk leaves the
// archive to replace out of the tree, as it must for an earlier archive kept inside it; a file
// of the tree that is no archive would then be lost from the folder and the archive alike.
#pragma once

#include <string>

namespace kob {

// Whether the file at `path` starts as an archive does ("KOB_"); also when it cannot be opened
// or read, which the build then names.
bool startsAsArchive(const std::string& path);

// Throws Error (invalidArgument) when a file that is not empty and not an archive (no "KOB_"
// at its start) is at `archivePath` inside `sourceFolder`. Paths that cannot be resolved are
// left to the build's own checks.
void refuseSourceFileAsArchive(const std::string& sourceFolder, const std::string& archivePath);

}  // namespace kob
