// The process as a whole: what a program sets up once, before it starts any thread, so that the
// core's calls fail with an error number where the system would otherwise end the process.
#pragma once

namespace kob::platform {

// A write past the process's file-size limit (ulimit -f) then fails with the error number of
// a file too large, which the core reports as ErrorCode::limit, instead of ending the process
// by SIGXFSZ. Nothing to do where the system has no such signal.
void prepareProcess() noexcept;

}  // namespace kob::platform
