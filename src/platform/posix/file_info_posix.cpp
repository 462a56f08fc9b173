// File kinds on POSIX: the type bits of st_mode.
#include <sys/stat.h>

#include "platform/posix/stat_posix.h"

namespace kob::platform {

FileKind kindOfMode(std::uint32_t mode) noexcept {
    const auto m = static_cast<mode_t>(mode);
    if (S_ISREG(m)) return FileKind::regular;
    if (S_ISDIR(m)) return FileKind::folder;
    if (S_ISLNK(m)) return FileKind::link;
    if (S_ISFIFO(m)) return FileKind::fifo;
    if (S_ISSOCK(m)) return FileKind::socket;
    if (S_ISCHR(m)) return FileKind::characterDevice;
    if (S_ISBLK(m)) return FileKind::blockDevice;
    return FileKind::other;
}

}  // namespace kob::platform
