// The process on POSIX: SIGXFSZ ignored, so that a write past RLIMIT_FSIZE returns EFBIG; the
// limit of open descriptors from RLIMIT_NOFILE.
#include <signal.h>
#include <sys/resource.h>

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

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace kob::platform
