// The texts the dialog's fields start with, beside the program's own file.
#pragma once

#include <string>

namespace kob::ui::win32 {

struct DefaultFields {
    std::wstring sourceFolder;
    std::wstring archiveFile;
    std::wstring namePrefix;
    std::wstring methodString;
    std::wstring versionText;
};

// From the program's full path: its folder (up to the last backslash, or the whole text when
// it has none) with "DATA" and "gamedata.kob", then "DATA", "1" and "3".
DefaultFields defaultFields(const std::wstring& programPath);

// The full path of the running program's file, however long.
std::wstring programPath();

}  // namespace kob::ui::win32
