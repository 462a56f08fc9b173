// UTF-16 for the window system, UTF-8 for the core: the one place where texts change form.
#pragma once

#include <string>
#include <string_view>

namespace kob::ui::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace kob::ui::win32
