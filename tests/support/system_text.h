// The system's own reasons, for tests that expect them in a message: each system words them its
// own way, so a test asks for the text rather than spelling it.
#pragma once

#include <string>

#include "platform/system_error.h"

namespace kob::test {

// The system's reason for a name that leads nowhere ("No such file or directory" on POSIX).
inline std::string notFoundText() {
    return platform::errorText(platform::errorNumber(platform::Condition::notFound));
}

}  // namespace kob::test
