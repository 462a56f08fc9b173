// StopSignalGuard: while it lives, the signals that ask a process to stop (SIGINT, SIGTERM and
// SIGHUP on POSIX) are taken by one thread of its own, which calls `onStop` and then ends the
// process by the same signal, so that whoever started it sees how it ended (130, 143 or 129 in
// a shell) and a script that ran it stops too.
#pragma once

#include <functional>
#include <memory>

namespace kob::platform {

class StopSignalGuard {
  public:
    // `onStop` runs in the guard's thread, not in a signal handler, so it may take locks and
    // allocate; it must not return to work: the process ends right after it. Must be made
    // before the program starts any thread: the signals are blocked in the calling thread, and
    // threads started later inherit that. A signal ignored at start (a background job's SIGINT,
    // nohup's SIGHUP) stays ignored. When the system will not start the thread, the guard takes
    // no signal: they end the process by their default action, `onStop` not called.
    explicit StopSignalGuard(std::function<void()> onStop);
    ~StopSignalGuard();  // the signals reach the process as before
    StopSignalGuard(const StopSignalGuard&) = delete;
    StopSignalGuard& operator=(const StopSignalGuard&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Asks this process to stop as Ctrl-C at its console would: on POSIX SIGINT to the process; on
// Windows the console handler runs with CTRL_C_EVENT in a thread of its own, as the system runs
// it. For the tests' pause point: wine sends no console event to another process.
void raiseStop() noexcept;

}  // namespace kob::platform
