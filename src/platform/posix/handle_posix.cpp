// Handles on POSIX: file descriptors.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/handle.h"

namespace kob::platform {

int closeHandle(NativeHandle handle) noexcept {
    // Linux frees the descriptor even when close reports EINTR: closing again could close
    // another thread's new file.
    return ::close(handle) == 0 || errno == EINTR ? 0 : errno;
}

NativeHandle duplicateHandle(NativeHandle handle, int& error) noexcept {
    const int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    error = copy < 0 ? errno : 0;
    return copy < 0 ? kNoHandle : copy;
}

}  // namespace kob::platform
