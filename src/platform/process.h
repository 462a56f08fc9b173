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

// Makes room in the process's table of handles for `count` of them open at once (at most the
// limit), so that the table need not grow while threads share it: Linux then waits at each
// growth until every processor has passed a quiescent point, 20-30 ms in a virtual machine, and a
// build that keeps a few hundred folders open grew it two or three times. Best made before any
// thread starts; nothing to do where the system grows its table without such a wait.
void reserveHandles(std::size_t count) noexcept;

// The program's arguments as UTF-8 text, the program's own name first. On POSIX `argv` as it
// is; on Windows the command line as the system holds it, in UTF-16, so that a name outside
// the ANSI code page (which `argv` would hold as '?') arrives whole.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace kob::platform
