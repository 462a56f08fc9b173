// Entry names as paths below an extraction folder.
#include "archive/entry_path.h"

#include "platform/names.h"

namespace kob {

namespace {

// Judges whether an entry name can become a path below a folder, and renders names for display.
// splitEntryPath collects what visitEntryPath hands on, and that walk asks wholeNameProblem first,
// so components are looked at only in a name that passed as a whole. The display functions share
// one escaper and differ in how a backslash is shown and in the quotes.
bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string_view wholeNameProblem(std::string_view name) {
    if (name.empty()) return "has an empty name";
    if (name.find('\0') != std::string_view::npos) return "holds a zero byte";
    if (name.front() == '/') return "is an absolute path";
    // No slash is needed after the colon: "C:a" is refused like "C:/a", while "1:a" passes.
    if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':')
        return "starts with a drive letter";
    if (name.find('\\') != std::string_view::npos) return "holds a backslash";
    return {};
}

EntryPath splitEntryPath(std::string_view name) {
    EntryPath result;
    result.problem = visitEntryPath(
        name, [&](std::string_view component) { result.components.emplace_back(component); });
    // The walk may stop late: "a/../b" has already added "a" when ".." is met, so the partial list
    // is dropped.
    if (!result.problem.empty()) result.components.clear();
    return result;
}

std::string_view withoutRoot(std::string_view name) {
    // Removing one root can expose another: "C:D:/x" becomes "D:/x", "/x", then "x". A ".." stays,
    // so the result still needs splitEntryPath's check.
    for (;;) {
        if (!name.empty() && name.front() == '/') {
            name.remove_prefix(1);
        } else if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') {
            name.remove_prefix(2);
        } else {
            return name;
        }
    }
}

namespace {

// Control bytes and C1 controls as \xNN; '\' as "\\" unless it separates names.
std::string escaped(std::string_view name, bool backslashSeparates) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    const auto hex = [&](unsigned char byte) {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Unsigned, since where char is signed a byte from 0x80 up would be negative and pass for
        // a control below 0x20.
        const auto byte = static_cast<unsigned char>(name[i]);
        // At the end 0 stands in, which is outside 0x80 to 0x9F, so a final 0xC2 is copied
        // unchanged.
        const unsigned char next =
            i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        if (byte == '\\') {
            out += backslashSeparates ? "\\" : "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            hex(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // U+0080 to U+009F: the C1 controls in UTF-8.
            hex(byte);
            hex(next);
            ++i;
        } else {
            out += name[i];
        }
    }
    return out;
}

}  // namespace

std::string escapeName(std::string_view name) {
    return escaped(name, false);
}

std::string quoteName(std::string_view name) {
    return "'" + escapeName(name) + "'";
}

std::string escapePath(std::string_view path) {
    return escaped(path, platform::backslashSeparatesNames());
}

std::string quotePath(std::string_view path) {
    return "'" + escapePath(path) + "'";
}

}  // namespace kob
