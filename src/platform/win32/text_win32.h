// The Win32 implementation's own helpers: UTF-8 <-> UTF-16 text, the long (\\?\) form of
// paths, the path of an open folder as the base of the "at" calls, and file information as a
// FileStatus. Inside the program every path is UTF-8; only these helpers speak UTF-16.
#pragma once

#include <windows.h>

#include <string>

#include "platform/file_info.h"
#include "platform/handle.h"

namespace kob::platform::win32 {

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);
std::string narrow(const wchar_t* text, std::size_t length);

inline HANDLE toHandle(NativeHandle handle) noexcept {
    return reinterpret_cast<HANDLE>(handle);
}
inline NativeHandle fromHandle(HANDLE handle) noexcept {
    return handle == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<NativeHandle>(handle);
}

// `path` (UTF-8, '/' or '\' between names, relative or absolute) as an absolute UTF-16 path in
// the \\?\ form, so that no length limit of MAX_PATH applies. Empty when the system cannot make
// it absolute; the error is then GetLastError's.
std::wstring longPath(const std::string& path);

// The \\?\ path of the open folder `folder` joined with `name` ("." is the folder itself).
// Empty on failure, the error in GetLastError.
std::wstring pathAt(NativeHandle folder, const std::string& name);

// Opens `path` for looking only (attributes, identity), following a final link or not.
HANDLE openForStatus(const std::wstring& path, bool followLinks) noexcept;

// What the open `file` is: kind, size and identity (volume serial number and file index).
// `isLink` says that `file` was opened on a link itself. Returns 0 or GetLastError's value.
int describeHandle(HANDLE file, bool isLink, FileStatus& status) noexcept;

// True for the reparse points that are links: symbolic links and junctions.
bool isLinkTag(DWORD tag) noexcept;

}  // namespace kob::platform::win32
