// Flushing standard output at the end of a command, and the message when it fails.
#include "cli/standard_output.h"

#include <cerrno>
#include <cstdio>

#include "cli/commands.h"
#include "platform/console.h"

namespace kob::cli {

std::string outputFailure(int error) {
    std::string message = "cannot write to standard output";
    if (error != 0) message += ": " + platform::streamErrorText(error);
    return message;
}

std::string standardOutputProblem() {
    errno = 0;
    if (std::fflush(stdout) != 0) return outputFailure(errno);
    // An earlier write failed and took its bytes with it; its reason is gone by now.
    if (std::ferror(stdout) != 0) return outputFailure(0);
    return {};
}

int withOutputFlushed(int status, OutputRole role) {
    if (status == kExitFailed) return status;
    const std::string problem = standardOutputProblem();
    if (problem.empty()) return status;
    std::fprintf(stderr, "kob: error: %s\n", problem.c_str());
    return role == OutputRole::product ? kExitFailed : kExitProblems;
}

}  // namespace kob::cli
