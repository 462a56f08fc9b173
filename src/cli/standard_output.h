// Standard output as a command's product or report: a write to it that fails (a full disk, a
// closed descriptor) is told with its reason and decides the exit status, so that no command
// claims success for output that never arrived.
#pragma once

#include <string>

namespace kob::cli {

// The message for a write to standard output that failed with `error` in errno.
std::string outputFailure(int error);

// Flushes standard output: empty when everything written to it arrived, else the message for
// what did not.
std::string standardOutputProblem();

enum class OutputRole {
    product,  // the output is what the command was asked for (a listing, a difference, bytes)
    report,   // the output reports work done elsewhere (an archive packed, files extracted)
};

// `status` once standard output is flushed. When it was not all written, the problem is told
// on standard error and the status becomes kExitFailed for a product, or kExitProblems for a
// report of work that is done. A command that failed already keeps its status and its message.
int withOutputFlushed(int status, OutputRole role);

}  // namespace kob::cli
