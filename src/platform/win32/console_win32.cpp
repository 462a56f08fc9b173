// The standard streams on Windows: a stream is a terminal when it is a console, which
// GetConsoleMode tells (the C runtime's isatty also says yes for the NUL device).
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/console.h"

namespace kob::platform {

namespace {

// Answers whether a stream is a console, how wide it is and whether it takes escapes, and writes
// text straight to standard error. Queries by StandardStream go through GetStdHandle, those by
// FILE through the C runtime's descriptor, where a negative one yields false or 0. No state is
// kept between calls.
bool isConsole(HANDLE h) noexcept {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

DWORD standardHandleId(StandardStream stream) noexcept {
    switch (stream) {
        case StandardStream::input:
            return STD_INPUT_HANDLE;
        case StandardStream::output:
            return STD_OUTPUT_HANDLE;
        case StandardStream::error:
            break;
    }
    // Reached by a break for the error stream, and by a value outside the enumeration.
    return STD_ERROR_HANDLE;
}

}  // namespace

bool isTerminal(StandardStream stream) noexcept {
    return isConsole(::GetStdHandle(standardHandleId(stream)));
}

bool isTerminal(std::FILE* stream) noexcept {
    const int descriptor = ::_fileno(stream);
    if (descriptor < 0) return false;
    return isConsole(reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)));
}

int terminalColumns(std::FILE* stream) noexcept {
    const int descriptor = ::_fileno(stream);
    if (descriptor < 0) return 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)),
                                      &info)) {
        return 0;
    }
    // Both window edges are inclusive, hence the + 1: Left 0 and Right 119 give 120.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void writeToStandardError(std::string_view text) noexcept {
    const HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD n = 0;
        const std::size_t rest = text.size() - done;
        // The cap keeps each request within a DWORD: 70000 bytes go as 65536, then 4464.
        const DWORD ask = rest > 0x10000 ? 0x10000 : static_cast<DWORD>(rest);
        // A failure drops the rest silently; a write of 0 bytes would otherwise loop forever.
        if (!::WriteFile(h, text.data() + done, ask, &n, nullptr) || n == 0) return;
        done += n;
    }
}

// Only reads the mode, never sets it; a file or pipe has none and gives false.
bool takesEscapes(std::FILE* stream) noexcept {
    const int descriptor = ::_fileno(stream);
    if (descriptor < 0) return false;
    DWORD mode = 0;
    return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)), &mode) != 0 &&
           (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::string streamErrorText(int error) {
    // The C runtime's own numbers (EBADF, ENOSPC...), which GetLastError's texts do not cover.
    char buffer[256];
    if (strerror_s(buffer, sizeof buffer, error) != 0) return "error " + std::to_string(error);
    return buffer;
}

}  // namespace kob::platform
