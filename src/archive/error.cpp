// Errors of failed system calls: the platform layer gives the code and the system's reason.
#include "archive/error.h"

#include "archive/entry_path.h"
#include "platform/system_error.h"

namespace kob {

Error systemError(const std::string& what, const std::string& path, int errnum) {
    const std::string reason = platform::errorText(errnum);
    return Error(platform::errorCodeFor(errnum), path, what + " " + quotePath(path) + ": " + reason,
                 what, reason);
}

}  // namespace kob
