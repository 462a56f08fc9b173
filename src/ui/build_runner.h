// Runs one build at a time off the interface thread and reports back on it.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "kob/kob.h"

namespace kob::ui {

class BuildRunner : public QObject {
    Q_OBJECT

  public:
    using BuildFunction =
        std::function<kob::BuildReport(const kob::BuildRequest&, const kob::BuildHooks&)>;

    explicit BuildRunner(QObject* parent = nullptr);
    // Stops a running build and waits for it; finished() is not emitted then.
    ~BuildRunner() override;

    // The build to run; kob::buildArchive unless replaced.
    void setBuildFunction(BuildFunction build);

    bool isRunning() const noexcept { return running_; }

    // Starts a build on a thread of its own. False, and nothing happens, while one runs. When
    // the system refuses the thread, finished() follows with that failure.
    bool start(const kob::BuildRequest& request);
    // Asks the running build to stop; finished() follows with a cancelled report.
    void cancel();
    // Stops the running build and returns after finished() has been emitted for it.
    void cancelAndWait();

  signals:
    // The latest progress; updates that arrive faster than the interface takes them are merged.
    void progressed(const kob::BuildProgress& progress);
    void finished(const kob::BuildRequest& request, const kob::BuildReport& report);

  private:
    void postProgress(const kob::BuildProgress& progress, unsigned generation);
    void deliverProgress(unsigned generation);
    void finish(unsigned generation);
    // Keeps `report` for finish() and queues finish() on the runner's thread; from any thread.
    void postReport(kob::BuildReport report, unsigned generation);

    BuildFunction build_;
    // Interface thread only.
    bool running_ = false;
    bool emitFinished_ = true;
    unsigned generation_ = 0;
    kob::BuildRequest request_;
    std::jthread thread_;
    // Shared with the build thread.
    std::mutex mutex_;
    std::optional<kob::BuildReport> report_;
    kob::BuildProgress latestProgress_;
    std::atomic<bool> progressPosted_{false};
};

}  // namespace kob::ui
