// The POSIX implementation's own helper: a struct stat as a FileStatus.
#pragma once

#include <sys/stat.h>

#include "platform/file_info.h"

namespace kob::platform {

// The kind of file that the type bits of `mode` name, as stat gives them.
FileKind kindOfMode(std::uint32_t mode) noexcept;

inline FileStatus toFileStatus(const struct stat& st) noexcept {
    FileStatus status;
    status.kind = kindOfMode(static_cast<std::uint32_t>(st.st_mode));
    status.size = static_cast<std::uint64_t>(st.st_size);
    status.identity = {static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)};
    status.ownership = {static_cast<std::uint32_t>(st.st_mode & 07777),
                        static_cast<std::uint32_t>(st.st_uid),
                        static_cast<std::uint32_t>(st.st_gid)};
    return status;
}

}  // namespace kob::platform
