// SkippedPath: a file or folder left out of a build or refused, and why. The one form in which
// the walk, the build and the writer report such a path, so that every report names the path
// once and says the cause in the same words.
#pragma once

#include <string>

#include "archive/error.h"

namespace kob {

struct SkippedPath {
    std::string path;
    // Why, without the path: "dangling symbolic link", "cannot open", or an error's whole
    // message when that names something else (the entry name the file would have had, say).
    std::string cause;
    // The system's reason when a system call refused ("No such file or directory"), else empty.
    std::string systemReason;
    ErrorCode code = ErrorCode::io;
    // The entry name that the walk gave the path (a folder's without a slash at its end), as
    // recorded, so that an entry below it can be told; empty where it gave none.
    std::string entryName = {};

    // `path` left out for `error`: its cause and system reason where it has them apart, its
    // whole message otherwise.
    static SkippedPath from(std::string path, const Error& error);

    // The cause, then ": " and the system's reason when there is one.
    std::string message() const;
};

}  // namespace kob
