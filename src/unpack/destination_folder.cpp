// DestinationFolder: create_directories, then the platform layer's openFolder. A failure to
// create is not reported by itself: the open that follows names what is wrong with the path.
#include "unpack/destination_folder.h"

#include <filesystem>
#include <system_error>

#include "archive/error.h"
#include "platform/folders.h"

namespace kob {

DestinationFolder::DestinationFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (const int err = platform::openFolder(path, folder_))
        throw systemError("cannot open folder", path, err);
}

}  // namespace kob
