// Runs one build at a time on a thread of its own and tells the dialog by posted messages, so
// that the dialog keeps drawing and taking input (Cancel, closing) while it runs.
#pragma once

#include <windows.h>

#include <mutex>
#include <optional>
#include <thread>

#include "kob/kob.h"

namespace kob::ui::win32 {

class BuildThread {
  public:
    // `progressMessage` is posted to `window` when new progress waits in takeProgress(),
    // `finishedMessage` once when the build has returned; then call finish().
    BuildThread(HWND window, UINT progressMessage, UINT finishedMessage) noexcept;
    // Stops a running build and waits for it.
    ~BuildThread();
    BuildThread(const BuildThread&) = delete;
    BuildThread& operator=(const BuildThread&) = delete;

    bool running() const noexcept { return running_; }

    // Starts `request` unless a build runs already; false then.
    bool start(const kob::BuildRequest& request);
    // Asks the running build to stop; finishedMessage follows with a cancelled report.
    void cancel() noexcept;
    // Stops the running build and waits until it has returned; its report is dropped.
    void cancelAndWait() noexcept;

    // The latest progress since the last call, if any; updates in between are merged.
    std::optional<kob::BuildProgress> takeProgress();
    // After finishedMessage: waits for the thread and returns the build's report.
    kob::BuildReport finish();

  private:
    void run(std::stop_token stop, kob::BuildRequest request);

    HWND window_;
    UINT progressMessage_;
    UINT finishedMessage_;
    bool running_ = false;  // dialog thread only
    std::jthread thread_;
    // Shared with the build thread.
    std::mutex mutex_;
    std::optional<kob::BuildProgress> progress_;
    std::optional<kob::BuildReport> report_;
};

}  // namespace kob::ui::win32
