// Entry names and the paths they come from and go to. Inside the program a path is UTF-8 text
// (on POSIX: the bytes the system gives, UTF-8 in practice); an archive holds its names either
// in the system's ANSI code page, as the archives of the Windows builder do, or in UTF-8, which
// reads the same on every machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kob {

enum class NameEncoding : std::uint8_t {
    codePage,  // the system's ANSI code page on Windows; the bytes as they are on POSIX
    utf8,      // UTF-8 everywhere
};

namespace platform {

// The bytes an archive records for the path text `path` (a whole entry name, or a part of one),
// or nothing when `encoding` cannot hold it: on Windows a character without an exact
// counterpart in the code page (no best-fit stand-in is taken). On POSIX the bytes unchanged.
std::optional<std::string> entryNameFromPath(std::string_view path, NameEncoding encoding);

// The path text for the recorded name `name`, or nothing when `name` is not valid in
// `encoding` (on Windows: malformed UTF-8, or a byte sequence the code page does not define).
// On POSIX the bytes unchanged.
std::optional<std::string> pathFromEntryName(std::string_view name, NameEncoding encoding);

// True when pathFromEntryName would give `name` back unchanged, found without making the
// path: on POSIX always; on Windows for a name of ASCII characters (bytes 1 to 127), which
// UTF-8 and every code page spell alike. False when that cannot be told so cheaply.
bool entryNameIsItsPath(std::string_view name, NameEncoding encoding) noexcept;

// True where '\' separates the names of a path as '/' does (Windows); elsewhere a '\' is a byte
// of a name like any other.
bool backslashSeparatesNames() noexcept;

}  // namespace platform
}  // namespace kob
