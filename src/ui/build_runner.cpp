// The background build: a thread per build, results handed back through queued calls.
#include "ui/build_runner.h"

#include "ui/text/guarded_build.h"

namespace kob::ui {

// Each build runs on a jthread of its own with copies of the build function and request. Progress
// and report cross over in members guarded by mutex_, and queued calls bring control back to this
// object's thread, where finish() joins the build and emits its result. start() raises the
// generation number, by which queued calls left over from an earlier build are recognised and
// dropped.
BuildRunner::BuildRunner(QObject* parent)
    : QObject(parent), build_([](const kob::BuildRequest& request, const kob::BuildHooks& hooks) {
          return kob::buildArchive(request, hooks);
      }) {}

BuildRunner::~BuildRunner() {
    // Cleared first, because cancelAndWait() ends in finish(), which would otherwise emit from an
    // object under destruction.
    emitFinished_ = false;
    cancelAndWait();
}

void BuildRunner::setBuildFunction(BuildFunction build) {
    build_ = std::move(build);
}

bool BuildRunner::start(const kob::BuildRequest& request) {
    if (running_) return false;
    running_ = true;
    const unsigned generation = ++generation_;
    request_ = request;
    report_.reset();
    progressPosted_ = false;
    thread_ = std::jthread([this, build = build_, request, generation](std::stop_token stop) {
        kob::BuildHooks hooks;
        hooks.stop = stop;
        hooks.onProgress = [this, generation](const kob::BuildProgress& progress) {
            postProgress(progress, generation);
        };
        kob::BuildReport report = guardedBuild(build, request, hooks);
        {
            std::lock_guard lock(mutex_);
            report_ = std::move(report);
        }
        // Queued because finish() joins this thread, which cannot join itself.
        QMetaObject::invokeMethod(
            this, [this, generation] { finish(generation); }, Qt::QueuedConnection);
    });
    return true;
}

void BuildRunner::cancel() {
    if (running_) thread_.request_stop();
}

void BuildRunner::cancelAndWait() {
    if (!running_) return;
    thread_.request_stop();
    finish(generation_);
}

void BuildRunner::postProgress(const kob::BuildProgress& progress, unsigned generation) {
    {
        std::lock_guard lock(mutex_);
        latestProgress_ = progress;
    }
    if (!progressPosted_.exchange(true)) {
        QMetaObject::invokeMethod(
            this, [this, generation] { deliverProgress(generation); }, Qt::QueuedConnection);
    }
}

void BuildRunner::deliverProgress(unsigned generation) {
    // Cleared before the copy is taken: an update arriving after the copy then queues another
    // delivery instead of being lost.
    progressPosted_ = false;
    if (!running_ || generation != generation_) return;
    kob::BuildProgress progress;
    {
        std::lock_guard lock(mutex_);
        progress = latestProgress_;
    }
    emit progressed(progress);
}

void BuildRunner::finish(unsigned generation) {
    // A queued finish for a build that cancelAndWait() has already finished is stale.
    if (!running_ || generation != generation_) return;
    // The build thread stores its report before it ends, so after the join report_ holds a value.
    thread_.join();
    running_ = false;
    kob::BuildReport report;
    {
        std::lock_guard lock(mutex_);
        report = std::move(*report_);
        report_.reset();
    }
    if (emitFinished_) emit finished(request_, report);
}

}  // namespace kob::ui
