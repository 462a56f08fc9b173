// The standard streams on POSIX: isatty and write on descriptors 0, 1 and 2, and isatty on the
// descriptor beneath a C stream.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/system_error.h"

namespace kob::platform {

bool isTerminal(StandardStream stream) noexcept {
    switch (stream) {
        case StandardStream::input:
            return ::isatty(STDIN_FILENO) == 1;
        case StandardStream::output:
            return ::isatty(STDOUT_FILENO) == 1;
        case StandardStream::error:
            return ::isatty(STDERR_FILENO) == 1;
    }
    return false;
}

bool isTerminal(std::FILE* stream) noexcept {
    const int descriptor = ::fileno(stream);
    // A stream with no descriptor makes fileno return -1, which counts as no terminal and never
    // reaches isatty.
    return descriptor >= 0 && ::isatty(descriptor) == 1;
}

// Returns 0 when the width is unknown: no descriptor, or the ioctl fails, as it does for a pipe or
// a regular file. A terminal that reports no size also gives 0, so callers must not divide by the
// result unchecked.
int terminalColumns(std::FILE* stream) noexcept {
    const int descriptor = ::fileno(stream);
    struct winsize size {};
    if (descriptor < 0 || ::ioctl(descriptor, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void writeToStandardError(std::string_view text) noexcept {
    std::size_t done = 0;
    while (done < text.size()) {
        // After a short write the next call takes up the rest: with 4 of 10 bytes written, it asks
        // for 6 from offset 4.
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

bool takesEscapes(std::FILE*) noexcept {
    return true;
}

std::string streamErrorText(int error) {
    return errorText(error);  // the C library's numbers are the system's
}

}  // namespace kob::platform
