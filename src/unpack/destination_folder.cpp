// DestinationFolder: create_directories, then the platform layer's openFolder. The open names
// what is wrong with a path that exists (a file, a link); a folder that is missing because it
// could not be created is told by the creation's own reason (permission, a read-only disk),
// which the open, finding nothing, cannot know.
#include "unpack/destination_folder.h"

#include <filesystem>

#include "archive/entry_path.h"
#include "archive/error.h"
#include "platform/folders.h"
#include "platform/system_error.h"

namespace kob {

namespace {

std::error_code createDirectories(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return ec;
}

ErrorCode codeOf(const std::error_code& ec) {
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
        ec == std::errc::read_only_file_system) {
        return ErrorCode::permission;
    }
    if (ec == std::errc::no_space_on_device) return ErrorCode::noSpace;
    return ErrorCode::io;
}

}  // namespace

DestinationFolder::DestinationFolder(const std::string& path, const FolderCreator& create) {
    const std::error_code created = create ? create(path) : createDirectories(path);
    if (const int err = platform::openFolder(path, folder_)) {
        if (created && platform::isCondition(err, platform::Condition::notFound)) {
            const std::string reason = created.message();
            throw Error(codeOf(created), path,
                        "cannot create folder " + quotePath(path) + ": " + reason,
                        "cannot create folder", reason);
        }
        throw systemError("cannot open folder", path, err);
    }
}

}  // namespace kob
