// The build thread. It only posts messages, never sends them, so the dialog thread may wait
// for it (when the dialog closes) without either waiting on the other.
#include "ui/win32/build_thread.h"

#include "ui/text/guarded_build.h"

namespace kob::ui::win32 {

BuildThread::BuildThread(HWND window, UINT progressMessage, UINT finishedMessage) noexcept
    : window_(window), progressMessage_(progressMessage), finishedMessage_(finishedMessage) {}

BuildThread::~BuildThread() {
    cancelAndWait();
}

bool BuildThread::start(const kob::BuildRequest& request) {
    if (running_) return false;
    {
        std::lock_guard lock(mutex_);
        progress_.reset();
        report_.reset();
    }
    thread_ = std::jthread([this, request](std::stop_token stop) { run(stop, request); });
    running_ = true;
    return true;
}

void BuildThread::run(std::stop_token stop, kob::BuildRequest request) {
    kob::BuildHooks hooks;
    hooks.stop = stop;
    hooks.onProgress = [this](const kob::BuildProgress& progress) {
        bool post = false;
        {
            std::lock_guard lock(mutex_);
            post = !progress_.has_value();
            progress_ = progress;
        }
        // One message waits at a time; the dialog takes the latest progress when it comes.
        if (post) PostMessageW(window_, progressMessage_, 0, 0);
    };
    kob::BuildReport report = guardedBuild(kob::buildArchive, request, hooks);
    {
        std::lock_guard lock(mutex_);
        report_ = std::move(report);
    }
    PostMessageW(window_, finishedMessage_, 0, 0);
}

void BuildThread::cancel() noexcept {
    if (running_) thread_.request_stop();
}

void BuildThread::cancelAndWait() noexcept {
    if (!running_) return;
    thread_.request_stop();
    thread_.join();
    running_ = false;
}

std::optional<kob::BuildProgress> BuildThread::takeProgress() {
    std::lock_guard lock(mutex_);
    std::optional<kob::BuildProgress> progress = std::move(progress_);
    progress_.reset();
    return progress;
}

kob::BuildReport BuildThread::finish() {
    if (thread_.joinable()) thread_.join();
    running_ = false;
    std::lock_guard lock(mutex_);
    kob::BuildReport report = report_ ? std::move(*report_) : kob::BuildReport{};
    report_.reset();
    return report;
}

}  // namespace kob::ui::win32
