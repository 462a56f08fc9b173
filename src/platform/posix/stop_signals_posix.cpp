// StopSignalGuard on POSIX: a thread that waits for the signals with sigwait. Working in an
// ordinary thread rather than in a signal handler, its callback may take locks (such as the one
// that guards the temporary files) and allocate.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/fault_plan.h"
#include "platform/stop_signals.h"

namespace kob::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

struct StopSignalGuard::State {
    std::function<void()> onStop;
    sigset_t signals{};
    sigset_t previousMask{};
    std::atomic<bool> stopping{false};
    std::thread thread;

    void waitForSignal() {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {
        }
        if (!stopping) endProcess(signal);
    }

    [[noreturn]] void endProcess(int signal) const {
        onStop();
        // Ends by the signal itself: its default action, no longer blocked in this thread.
        ::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        std::_Exit(128 + signal);
    }
};

StopSignalGuard::StopSignalGuard(std::function<void()> onStop) : state_(std::make_unique<State>()) {
    state_->onStop = std::move(onStop);
    sigemptyset(&state_->signals);
    bool any = false;
    for (const int s : kSignals) {
        struct sigaction current {};
        if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&state_->signals, s);
            any = true;
        }
    }
    pthread_sigmask(SIG_BLOCK, &state_->signals, &state_->previousMask);
    if (!any) return;
    const FaultPlan* const plan = FaultPlan::current();
    try {
        if (plan == nullptr || !plan->refusesThreads())
            state_->thread = std::thread([state = state_.get()] { state->waitForSignal(); });
    } catch (const std::system_error&) {
        // The system refused the thread (a limit on processes, or no memory for its stack).
    }
    // Without its thread the guard takes no signal: one ends the process by its default action,
    // as without a guard. Better than ending the program here, before its work, for want of
    // a notice and a clean-up at a stop that may never come.
    if (!state_->thread.joinable()) pthread_sigmask(SIG_SETMASK, &state_->previousMask, nullptr);
}

StopSignalGuard::~StopSignalGuard() {
    if (state_->thread.joinable()) {
        state_->stopping = true;
        // Wakes the thread with one of its own signals; it sees that it is stopping.
        for (const int s : kSignals) {
            if (sigismember(&state_->signals, s) == 1) {
                pthread_kill(state_->thread.native_handle(), s);
                break;
            }
        }
        state_->thread.join();
    }
    pthread_sigmask(SIG_SETMASK, &state_->previousMask, nullptr);
}

void raiseStop() noexcept {
    ::kill(::getpid(), SIGINT);
}

}  // namespace kob::platform
