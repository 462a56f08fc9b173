// The background build: a thread per build, results handed back through queued calls.
#include "ui/build_runner.h"

#include <system_error>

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
    try {
        thread_ = std::jthread([this, build = build_, request, generation](std::stop_token stop) {
            kob::BuildHooks hooks;
            hooks.stop = stop;
            hooks.onProgress = [this, generation](const kob::BuildProgress& progress) {
                postProgress(progress, generation);
            };
            postReport(guardedBuild(build, request, hooks), generation);
        });
    } catch (const std::system_error& e) {
        // The system starts no thread for it (a limit on processes, or no memory for a stack):
        // the build fails as any other does, with the system's reason, where the exception
        // would otherwise leave the slot that clicked and end the program.
        kob::BuildReport report;
        report.failure = kob::Error(kob::ErrorCode::io, request.archivePath,
                                    "cannot start the build: " + e.code().message() + "; archive " +
                                        kob::quotePath(request.archivePath) + " was not written");
        postReport(std::move(report), generation);
    }
    return true;
}

void BuildRunner::postReport(kob::BuildReport report, unsigned generation) {
    {
        std::lock_guard lock(mutex_);
        report_ = std::move(report);
    }
    QMetaObject::invokeMethod(
        this, [this, generation] { finish(generation); }, Qt::QueuedConnection);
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
    if (thread_.joinable()) thread_.join();  // none when the system refused it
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
