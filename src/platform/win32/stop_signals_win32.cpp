// StopSignalGuard on Windows: a console control handler (Ctrl-C, Ctrl-Break, the console
// closing, logoff, shutdown). Windows runs the handler in a thread of its own, so `onStop` may
// take locks and allocate as on POSIX; the process then ends with 130, as a shell reports an
// interrupted program.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/stop_signals.h"

namespace kob::platform {

namespace {

constexpr UINT kInterruptedStatus = 130;

// The handler is a plain function: it finds the guard through this one pointer, set while
// a guard lives.
std::atomic<std::function<void()>*> activeStop{nullptr};

BOOL WINAPI onControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    std::function<void()>* stop = activeStop.exchange(nullptr);
    if (stop == nullptr) return FALSE;
    (*stop)();
    ::ExitProcess(kInterruptedStatus);
}

}  // namespace

struct StopSignalGuard::State {
    std::function<void()> onStop;
    bool installed = false;
};

StopSignalGuard::StopSignalGuard(std::function<void()> onStop) : state_(std::make_unique<State>()) {
    state_->onStop = std::move(onStop);
    activeStop.store(&state_->onStop);
    state_->installed = ::SetConsoleCtrlHandler(onControl, TRUE) != 0;
}

StopSignalGuard::~StopSignalGuard() {
    activeStop.store(nullptr);
    if (state_->installed) ::SetConsoleCtrlHandler(onControl, FALSE);
}

void raiseStop() noexcept {
    const auto run = [](LPVOID) -> DWORD {
        // With no guard, the system's own handler would end the process this way.
        if (!onControl(CTRL_C_EVENT)) ::ExitProcess(STATUS_CONTROL_C_EXIT);
        return 0;
    };
    const HANDLE thread = ::CreateThread(nullptr, 0, run, nullptr, 0, nullptr);
    if (thread != nullptr) ::CloseHandle(thread);
}

}  // namespace kob::platform
