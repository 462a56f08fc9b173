// Entry names on Windows. Paths are UTF-8 inside the program; the code page encoding goes
// through UTF-16 to the ANSI code page (CP_ACP) and back. WC_NO_BEST_FIT_CHARS keeps Windows
// from writing a look-alike ("e" for "é" in some code pages), and the used-default flag tells
// that a character had no counterpart: such a name is not recorded at all, since the bytes
// would name another file when read back.
#include <windows.h>

#include <climits>

#include "platform/names.h"

namespace kob::platform {

namespace {

std::optional<std::wstring> wideFrom(std::string_view text, UINT codePage) {
    if (text.empty()) return std::wstring();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int wideLength =
        ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wideLength <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                              wideLength) != wideLength) {
        return std::nullopt;
    }
    return wide;
}

// UTF-8 takes no flags and has no default character; the code page takes both.
std::optional<std::string> narrowFrom(const std::wstring& wide, UINT codePage) {
    if (wide.empty()) return std::string();
    const int length = static_cast<int>(wide.size());
    const bool exact = codePage != CP_UTF8;
    const DWORD flags = exact ? WC_NO_BEST_FIT_CHARS : WC_ERR_INVALID_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = exact ? &usedDefault : nullptr;
    const int narrowLength = ::WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0,
                                                   nullptr, usedDefaultOut);
    if (narrowLength <= 0 || usedDefault) return std::nullopt;
    std::string narrow(static_cast<std::size_t>(narrowLength), '\0');
    if (::WideCharToMultiByte(codePage, flags, wide.data(), length, narrow.data(), narrowLength,
                              nullptr, usedDefaultOut) != narrowLength ||
        usedDefault) {
        return std::nullopt;
    }
    return narrow;
}

// A system set to "Unicode UTF-8 for worldwide language support" has UTF-8 as its ANSI code
// page, which takes neither the best-fit flag nor the default-char report: use the UTF-8 path.
bool codePageIsUtf8() {
    return ::GetACP() == CP_UTF8;
}

}  // namespace

std::optional<std::string> entryNameFromPath(std::string_view path, NameEncoding encoding) {
    if (encoding == NameEncoding::utf8 || codePageIsUtf8()) return std::string(path);
    const std::optional<std::wstring> wide = wideFrom(path, CP_UTF8);
    if (!wide) return std::nullopt;
    return narrowFrom(*wide, CP_ACP);
}

std::optional<std::string> pathFromEntryName(std::string_view name, NameEncoding encoding) {
    if (encoding == NameEncoding::utf8 || codePageIsUtf8()) {
        // A name that is not UTF-8 could not become a path: refuse it rather than guess.
        if (!wideFrom(name, CP_UTF8)) return std::nullopt;
        return std::string(name);
    }
    const std::optional<std::wstring> wide = wideFrom(name, CP_ACP);
    if (!wide) return std::nullopt;
    return narrowFrom(*wide, CP_UTF8);
}

bool entryNameIsItsPath(std::string_view name, NameEncoding) noexcept {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0 || byte > 0x7F) return false;
    }
    return true;
}

bool backslashSeparatesNames() noexcept {
    return true;
}

}  // namespace kob::platform
