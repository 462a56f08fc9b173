// The core's one error type: a cause from a small stable set, the path or entry it concerns,
// and a message fit to show a user.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kob {

enum class ErrorCode : std::uint8_t {
    io,               // a read, write, seek, flush or rename of a file failed
    notFound,         // a file or folder that must exist does not
    notAFolder,       // a path that must be a folder is something else
    notAFile,         // a path that must be a regular file (or nothing yet) is something else
    exists,           // a file is where one must not be replaced
    permission,       // the system refused access
    noSpace,          // the disk or quota is full
    limit,            // a name, file or archive exceeds what the format can hold
    invalidArgument,  // a caller-supplied value is out of range
    badArchive,       // an archive breaks a rule of the format
    corruptEntry,     // an entry's payload does not decode to its recorded size
    unknownMethod,    // the method string of a version 1 or 2 archive cannot be determined
    cancelled,        // the caller stopped the operation
    misuse,           // a caller broke a function's contract (a writer used while closed...)
    outOfMemory,      // an allocation failed
};

class Error : public std::runtime_error {
  public:
    Error(ErrorCode code, std::string subject, const std::string& message)
        : std::runtime_error(message), code_(code), subject_(std::move(subject)) {}
    // `message` names the subject; `cause` says the same without naming it, so that a report
    // that shows the subject anyway need not repeat it; `systemReason` is the system's own
    // word when a system call failed.
    Error(ErrorCode code, std::string subject, const std::string& message, std::string cause,
          std::string systemReason = {})
        : std::runtime_error(message),
          code_(code),
          subject_(std::move(subject)),
          cause_(std::move(cause)),
          systemReason_(std::move(systemReason)) {}

    ErrorCode code() const noexcept { return code_; }
    // The path, entry name or archive that the error concerns (may be empty).
    const std::string& subject() const noexcept { return subject_; }
    // What went wrong without naming the subject, and without the system's reason; empty
    // when the error was made with its whole message only.
    const std::string& cause() const noexcept { return cause_; }
    // The system's reason ("No such file or directory"); empty when no system call failed.
    const std::string& systemReason() const noexcept { return systemReason_; }

  private:
    ErrorCode code_;
    std::string subject_;
    std::string cause_;
    std::string systemReason_;
};

// An Error for a failed system call: "<what> '<path>': <the system's reason>", with the code
// derived from errnum, the system's error number as the platform layer reports it; its cause is
// `what` and its system reason the platform layer's text for errnum.
Error systemError(const std::string& what, const std::string& path, int errnum);

}  // namespace kob
