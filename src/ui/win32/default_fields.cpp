// Default field texts from the program's own path.
#include "ui/win32/default_fields.h"

#include <windows.h>

namespace kob::ui::win32 {

DefaultFields defaultFields(const std::wstring& programPath) {
    std::wstring folder = programPath;
    const std::size_t slash = folder.rfind(L'\\');
    if (slash != std::wstring::npos) folder.resize(slash);
    folder += L'\\';
    return DefaultFields{folder + L"DATA", folder + L"gamedata.kob", L"DATA", L"1", L"3"};
}

std::wstring programPath() {
    // The path may be longer than MAX_PATH (a long-path folder): grow the buffer until the
    // whole path fits rather than use a cut one.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
        if (length == 0) return {};
        if (length < size) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace kob::ui::win32
