// Entry names on POSIX: a name is the bytes the system gives for it, so both encodings record
// those bytes as they are and read them back the same way. An archive packed here is the same
// with or without --utf8-names.
#include "platform/names.h"

namespace kob::platform {

std::optional<std::string> entryNameFromPath(std::string_view path, NameEncoding) {
    return std::string(path);
}

std::optional<std::string> pathFromEntryName(std::string_view name, NameEncoding) {
    return std::string(name);
}

bool entryNameIsItsPath(std::string_view, NameEncoding) noexcept {
    return true;
}

bool backslashSeparatesNames() noexcept {
    return false;
}

}  // namespace kob::platform
