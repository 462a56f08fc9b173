// Mapping of system error numbers to the core's error codes and messages.
#include "archive/error.h"

#include <cerrno>
#include <cstring>

#include "archive/entry_path.h"

namespace kob {

namespace {

ErrorCode codeFor(int errnum) {
    switch (errnum) {
        case ENOENT:
            return ErrorCode::notFound;
        case ENOTDIR:
            return ErrorCode::notAFolder;
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorCode::permission;
        case ENOSPC:
        case EDQUOT:
            return ErrorCode::noSpace;
        case EFBIG:
        case ENAMETOOLONG:
            return ErrorCode::limit;
        default:
            return ErrorCode::io;
    }
}

}  // namespace

Error systemError(const std::string& what, const std::string& path, int errnum) {
    // strerror is not guaranteed reentrant; the GNU strerror_r returns its own buffer or ours.
    char buffer[256];
    const char* reason = strerror_r(errnum, buffer, sizeof buffer);
    return Error(codeFor(errnum), path, what + " " + quoteName(path) + ": " + reason, what, reason);
}

}  // namespace kob
