// The process on POSIX: SIGXFSZ ignored, so that a write past RLIMIT_FSIZE returns EFBIG.
#include <signal.h>

#include "platform/process.h"

namespace kob::platform {

void prepareProcess() noexcept {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace kob::platform
