// guardedBuild: the one place where a dialog turns an escaped exception into a report.
#include "ui/text/guarded_build.h"

#include <exception>
#include <new>

namespace kob::ui {

BuildReport guardedBuild(const BuildFunction& build, const BuildRequest& request,
                         const BuildHooks& hooks) noexcept {
    try {
        return build(request, hooks);
    } catch (const std::bad_alloc&) {
        BuildReport report;
        report.failure = buildOutOfMemory(request.archivePath);
        return report;
    } catch (const std::exception& e) {
        BuildReport report;
        report.failure = Error(ErrorCode::io, request.archivePath, e.what());
        return report;
    }
}

}  // namespace kob::ui
