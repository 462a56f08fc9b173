// The system's error numbers, seen from the core: which condition a number stands for, the
// system's own reason for it, and the core's ErrorCode. The one place that asks the system for
// an error text.
#pragma once

#include <string>

#include "archive/error.h"

namespace kob::platform {

// The conditions that the core tells apart by the error number of a failed call.
enum class Condition {
    notFound,          // the name leads nowhere
    notAFolder,        // a component of the path is not a folder
    isAFolder,         // a folder where a file was wanted
    exists,            // a file is already at the name
    tooManyLinks,      // symbolic links nested too deep, or one where none may be followed
    noSpace,           // the disk or quota is full
    ioFailure,         // the device failed
    permissionDenied,  // the system refused access
};

// The system's number for `condition`.
int errorNumber(Condition condition) noexcept;
// True when `error` is the system's number for `condition`.
bool isCondition(int error, Condition condition) noexcept;

// The system's reason for `error`, fit to follow "cannot ...: ".
std::string errorText(int error);

// The core's code for a failure with the system's number `error`.
ErrorCode errorCodeFor(int error) noexcept;

}  // namespace kob::platform
