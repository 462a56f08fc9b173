// The process as a whole: what a program sets up once, before it starts any thread, so that the
// core's calls fail with an error number where the system would otherwise end the process.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kob::platform {

// A write past the process's file-size limit (ulimit -f) then fails with the error number of
// a file too large, which the core reports as ErrorCode::limit, instead of ending the process
// by SIGXFSZ. Nothing to do where the system has no such signal.
void prepareProcess() noexcept;

// How many handles the process may hold open at once (on POSIX the soft limit, `ulimit -n`);
// a very large number where the system sets no limit that a program meets.
std::size_t handleLimit() noexcept;

// The program's arguments as UTF-8 text, the program's own name first. On POSIX `argv` as it
// is; on Windows the command line as the system holds it, in UTF-16, so that a name outside
// the ANSI code page (which `argv` would hold as '?') arrives whole.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace kob::platform
