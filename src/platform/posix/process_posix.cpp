// The process on POSIX: SIGXFSZ ignored, so that a write past RLIMIT_FSIZE returns EFBIG; the
// limit of open descriptors from RLIMIT_NOFILE; the descriptor table grown once by a descriptor
// placed at its far end.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "platform/process.h"

namespace kob::platform {

void prepareProcess() noexcept {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

std::size_t handleLimit() noexcept {
    struct rlimit limit {};
    // Unknown: the smallest limit that systems commonly give.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
    if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(limit.rlim_cur);
}

void reserveHandles(std::size_t count) noexcept {
#ifdef __linux__
    count = std::min(count, handleLimit());
    if (count < 2 || count > static_cast<std::size_t>(std::numeric_limits<int>::max())) return;
    // The table grows to hold the lowest free number at or above count - 1, and never shrinks.
    const int any = ::open("/", O_PATH | O_CLOEXEC);
    if (any < 0) return;
    const int far = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(count - 1));
    if (far >= 0) ::close(far);
    ::close(any);
#else
    (void)count;
#endif
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace kob::platform
