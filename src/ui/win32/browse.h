// The system's pickers for the source folder and the archive file.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace kob::ui::win32 {

// The folder the user picked, starting at `current` when it exists; none when cancelled.
std::optional<std::wstring> browseForFolder(HWND owner, const std::wstring& current);

// The archive path the user chose, starting at `current`; none when cancelled.
std::optional<std::wstring> browseForArchive(HWND owner, const std::wstring& current);

}  // namespace kob::ui::win32
