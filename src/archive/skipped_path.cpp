// A skipped path from an Error, and its message.
#include "archive/skipped_path.h"

namespace kob {

SkippedPath SkippedPath::from(std::string path, const Error& error) {
    if (error.cause().empty()) return {std::move(path), error.what(), {}, error.code()};
    return {std::move(path), error.cause(), error.systemReason(), error.code()};
}

std::string SkippedPath::message() const {
    return systemReason.empty() ? cause : cause + ": " + systemReason;
}

}  // namespace kob
