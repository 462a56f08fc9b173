// A dialog's build on its worker thread: whatever escapes the build becomes the report's
// failure, so that the thread always ends with a report to show.
#pragma once

#include <functional>

#include "kob/kob.h"

namespace kob::ui {

using BuildFunction = std::function<BuildReport(const BuildRequest&, const BuildHooks&)>;

// Runs `build` (buildArchive, or a test's stand-in). Never throws: exhausted memory that the core
// could not catch itself (the report's own copy, say) and anything else it did not foresee come
// back as the report's failure.
BuildReport guardedBuild(const BuildFunction& build, const BuildRequest& request,
                         const BuildHooks& hooks) noexcept;

}  // namespace kob::ui
