// Pattern matching on POSIX: fnmatch without flags, so that '*' and '?' also match '/' and a
// leading '.'.
#include <fnmatch.h>

#include "platform/glob.h"

namespace kob::platform {

bool globMatches(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

}  // namespace kob::platform
