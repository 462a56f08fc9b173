// The standard streams as the system has them: whether one is a terminal, and a write to the
// error stream that needs no lock and no allocation, for the last words of a process.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kob::platform {

enum class StandardStream { input, output, error };

// True when `stream` is a terminal (a console on Windows), where a progress line may be drawn.
bool isTerminal(StandardStream stream) noexcept;
// The same for the file that the C stream `stream` writes to or reads from; false for a stream
// with no file of the system beneath it (such as one from fmemopen).
bool isTerminal(std::FILE* stream) noexcept;

// True when the terminal that `stream` writes to takes the escape sequence that erases a line
// ("\033[K"): always on POSIX; on Windows a console with virtual-terminal processing, which
// prepareProcess asks for and an older console may refuse.
bool takesEscapes(std::FILE* stream) noexcept;

// The width in columns of the terminal that `stream` writes to, or 0 when it is none or the
// system does not say.
int terminalColumns(std::FILE* stream) noexcept;

// Writes `text` to the standard error stream unbuffered, as far as it goes.
void writeToStandardError(std::string_view text) noexcept;

// The reason for a failed call on a C stream, from the `error` that the C library left in
// errno (which on Windows is not a system error number), fit to follow "cannot ...: ".
std::string streamErrorText(int error);

}  // namespace kob::platform
