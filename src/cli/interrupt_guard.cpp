// InterruptGuard: a thread that waits for the signals with sigwait. Working in an ordinary
// thread rather than in a signal handler, it may take the lock that guards the temporary files,
// so that no file is created or renamed into place between its clean-up and the end.
#include "cli/interrupt_guard.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "kob/kob.h"

namespace kob::cli {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void writeAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

InterruptGuard::InterruptGuard(std::string activity, std::string kind)
    : activity_(std::move(activity)), kind_(std::move(kind)) {
    sigemptyset(&signals_);
    bool any = false;
    for (const int s : kSignals) {
        struct sigaction current {};
        if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&signals_, s);
            any = true;
        }
    }
    pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
    if (any) thread_ = std::thread([this] { waitForSignal(); });
}

InterruptGuard::~InterruptGuard() {
    if (thread_.joinable()) {
        stopping_ = true;
        // Wakes the thread with one of its own signals; it sees that it is stopping.
        for (const int s : kSignals) {
            if (sigismember(&signals_, s) == 1) {
                pthread_kill(thread_.native_handle(), s);
                break;
            }
        }
        thread_.join();
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void InterruptGuard::waitForSignal() {
    int signal = 0;
    while (sigwait(&signals_, &signal) != 0) {
    }
    if (!stopping_) endProcess(signal);
}

void InterruptGuard::endProcess(int signal) const {
    const std::vector<AbandonedOutput> abandoned = abandonPendingOutputs();
    // A progress line may be on the terminal; the message starts on a clean line.
    std::string message = ::isatty(STDERR_FILENO) == 1 ? "\r\033[K" : "";
    message += "kob: interrupted: " + activity_ + " was cancelled";
    for (const AbandonedOutput& output : abandoned) {
        message += "; " + (kind_.empty() ? "" : kind_ + " ") + quoteName(output.shownPath) + " " +
                   (output.replacing ? "is unchanged" : "was not created");
    }
    writeAll(message + "\n");
    // Ends by the signal itself: its default action, no longer blocked in this thread.
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace kob::cli
