// Error numbers on POSIX: errno values, their conditions, texts and codes.
#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace kob::platform {

int errorNumber(Condition condition) noexcept {
    switch (condition) {
        case Condition::notFound:
            return ENOENT;
        case Condition::notAFolder:
            return ENOTDIR;
        case Condition::isAFolder:
            return EISDIR;
        case Condition::exists:
            return EEXIST;
        case Condition::tooManyLinks:
            return ELOOP;
        case Condition::noSpace:
            return ENOSPC;
        case Condition::ioFailure:
            return EIO;
        case Condition::permissionDenied:
            // EACCES alone stands for this condition: isCondition is false for EPERM and EROFS,
            // though errorCodeFor gives all three the code permission.
            return EACCES;
    }
    // Reached only by a value outside the enumeration.
    return EIO;
}

bool isCondition(int error, Condition condition) noexcept {
    // Zero means success, so it matches no condition.
    return error != 0 && error == errorNumber(condition);
}

std::string errorText(int error) {
    // strerror is not guaranteed reentrant; the GNU strerror_r returns its own buffer or ours.
    char buffer[256];
    // This needs the GNU form, which returns a char pointer; the POSIX form returns an int. The
    // text is copied into the string before the local buffer goes away.
    return strerror_r(error, buffer, sizeof buffer);
}

// Sorts many numbers into a few codes, for calls that have failed: 0 would come out as io too, as
// do EEXIST, EISDIR and ELOOP, which have conditions of their own but no case here.
ErrorCode errorCodeFor(int error) noexcept {
    switch (error) {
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

}  // namespace kob::platform
