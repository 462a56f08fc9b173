// The process on Windows: no dialog box for a failing drive (a missing disk fails the call
// instead), and escape sequences on the consoles, which draw the progress line; where the
// console cannot take them it still moves back with a plain carriage return. The standard
// streams are binary, as on POSIX: a "\n" written is a "\n" read by whoever reads them. The
// arguments come from the UTF-16 command line, not from the C runtime's ANSI argv.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <shellapi.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/win32/text_win32.h"

namespace kob::platform {

namespace {

void enableEscapes(DWORD which) noexcept {
    const HANDLE h = ::GetStdHandle(which);
    DWORD mode = 0;
    if (h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode))
        ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace

void prepareProcess() noexcept {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    enableEscapes(STD_OUTPUT_HANDLE);
    enableEscapes(STD_ERROR_HANDLE);
}

std::size_t handleLimit() noexcept {
    return std::size_t{1} << 24;  // a process's handles are limited by memory alone
}

void reserveHandles(std::size_t) noexcept {}  // the handle table grows without a wait

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(win32::narrow(wide[i], ::wcslen(wide[i])));
    ::LocalFree(wide);
    return arguments;
}

}  // namespace kob::platform
