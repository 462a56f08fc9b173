// UTF-8 <-> UTF-16 through the system's converters, explicitly, never through the ANSI code page.
#include "ui/win32/wide_text.h"

#include <windows.h>

namespace kob::ui::win32 {

// Both directions call the system converter twice: once with no buffer to learn the length, then
// to fill a string of exactly that size. The input length is passed explicitly, so no terminator
// is needed or counted.
std::wstring widen(std::string_view utf8) {
    // The converter treats a length of zero as an error, so empty text returns here.
    if (utf8.empty()) return {};
    const int length = static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, text.data(), needed);
    return text;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int length = static_cast<int>(utf16.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, text.data(), needed, nullptr, nullptr);
    return text;
}

}  // namespace kob::ui::win32
