// InterruptGuard: while a command writes files, SIGINT, SIGTERM and SIGHUP end it cleanly. The
// temporary files of the process are removed at once, one line says what was cancelled and what
// stayed as it was, and the process then ends by the same signal, so that the shell sees 130,
// 143 or 129 and a script that ran the command stops too.
#pragma once

#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

namespace kob::cli {

class InterruptGuard {
  public:
    // `activity` names what is cancelled ("the build"); `kind` is put before each file named
    // ("archive" or empty). Must be made before the command starts any thread: the signals are
    // blocked in the calling thread, and threads started later inherit that, so that only the
    // guard's own thread takes them. A signal ignored at start (a background job's SIGINT,
    // nohup's SIGHUP) stays ignored.
    InterruptGuard(std::string activity, std::string kind);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

  private:
    void waitForSignal();
    [[noreturn]] void endProcess(int signal) const;

    std::string activity_;
    std::string kind_;
    sigset_t signals_{};
    sigset_t previousMask_{};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kob::cli
