// What `kob` does when a stop signal ends a command that writes files: the temporary files of
// the process are removed at once, and one line says what was cancelled and what stayed as it
// was. The signal itself, and how the process then ends, are kob::StopOnSignals' part.
#pragma once

#include <functional>
#include <string>

namespace kob::cli {

// The callback for kob::StopOnSignals. `activity` names what is cancelled ("the build"); `kind`
// is put before each file named ("archive" or empty).
std::function<void()> noticeOfInterruption(std::string activity, std::string kind);

}  // namespace kob::cli
