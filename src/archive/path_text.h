// Paths as the program's text and back. Inside the program a path is UTF-8 text; a
// std::filesystem::path made from narrow text would read it in the ANSI code page on Windows,
// and lose or garble every character beyond it, so the conversion goes through char8_t.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kob {

inline std::filesystem::path pathOfText(std::string_view text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string textOfPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace kob
