// archiveWalkOptions: the identity of the archive's file comes from stat, so that any name that
// leads to it (a link, a relative path) is left out alike.
#include "pack/archive_walk.h"

#include <sys/stat.h>

namespace kob {

WalkOptions archiveWalkOptions(const std::string& sourceFolder, const std::string& namePrefix,
                               const std::vector<std::string>& excludes,
                               const std::string& archivePath) {
    WalkOptions options{sourceFolder, namePrefix, excludes, {}};
    struct stat st {};
    if (!archivePath.empty() && ::stat(archivePath.c_str(), &st) == 0) {
        options.skipIdentities.push_back(
            {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    }
    return options;
}

}  // namespace kob
