// DestinationFolder on POSIX: create_directories, then open with O_DIRECTORY. A failure to create
// is not reported by itself: the open that follows names what is wrong with the path.
#include "unpack/destination_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "archive/error.h"

namespace kob {

DestinationFolder::DestinationFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw systemError("cannot open folder", path, errno);
}

DestinationFolder::~DestinationFolder() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace kob
