// UTF-8 <-> UTF-16 with the system's converters, long paths and file information on Windows.
#include "platform/win32/text_win32.h"

#include <vector>

namespace kob::platform::win32 {

// The first call measures, the second fills. With flags 0, malformed UTF-8 turns into U+FFFD
// instead of failing. Empty text returns early because the converter treats a length of 0 as an
// error.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
    return wide;
}

std::string narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr,
                          nullptr);
    return utf8;
}

std::string narrow(const std::wstring& text) {
    return narrow(text.data(), text.size());
}

namespace {

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

// An empty result means failure, with the reason left in GetLastError. "C:/a/../b" gives
// "\\?\C:\b", and "//srv/share/x" gives "\\?\UNC\srv\share\x".
std::wstring longPath(const std::string& path) {
    std::wstring wide = widen(path);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    if (startsWith(wide, L"\\\\?\\")) return wide;
    if (wide.empty()) wide = L".";
    // GetFullPathNameW resolves "." and ".." and the current folder, which the \\?\ form would
    // take literally.
    DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    size = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (size == 0) return {};
    // The measuring call counts the terminating null, the filling call does not: for "C:\a" they
    // return 5 and 4. Without this cut the null would stay inside the path.
    full.resize(size);
    // Must come before the UNC test, since "\\.\" also starts with two backslashes.
    if (startsWith(full, L"\\\\.\\")) return full;  // a device
    if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Callers take an empty result as failure and read GetLastError. "." gives the folder's own path,
// as listFolder and readLinkAt use it. The name is appended as it stands: after the "\\?\" prefix,
// ".." or "/" in it would not be resolved.
std::wstring pathAt(NativeHandle folder, const std::string& name) {
    const HANDLE h = toHandle(folder);
    DWORD size = ::GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
    if (size == 0) return {};
    std::wstring base(size, L'\0');
    size = ::GetFinalPathNameByHandleW(h, base.data(), size, FILE_NAME_NORMALIZED);
    if (size == 0) return {};
    base.resize(size);
    if (name == "." || name.empty()) return base;
    // A drive root, "\\?\C:\", already ends in a backslash.
    if (base.back() != L'\\') base += L'\\';
    return base + widen(name);
}

// The caller owns the raw handle and must compare it with INVALID_HANDLE_VALUE, not null.
HANDLE openForStatus(const std::wstring& path, bool followLinks) noexcept {
    // Backup semantics let a folder be opened; no access right but attributes is asked, so that
    // a file another program holds without sharing can still be looked at.
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
}

// Junctions carry the mount point tag. Files and folders with other reparse tags count as ordinary
// ones.
bool isLinkTag(DWORD tag) noexcept {
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// `isLink` comes from the caller because the information read here has the reparse attribute but
// not its tag.
int describeHandle(HANDLE file, bool isLink, FileStatus& status) noexcept {
    const DWORD type = ::GetFileType(file);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        status = {};
        status.kind = type == FILE_TYPE_CHAR ? FileKind::characterDevice : FileKind::fifo;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return static_cast<int>(::GetLastError());
    status = {};
    // Tested first, since a link to a folder has the directory attribute too.
    if (isLink) {
        status.kind = FileKind::link;
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        status.kind = FileKind::folder;
    } else {
        status.kind = FileKind::regular;
    }
    // Widened before the shift, which would be undefined on 32 bits. High 1 and low 5 give
    // 4294967301.
    status.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    status.identity = {info.dwVolumeSerialNumber,
                       (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    // Windows has no permission bits of this kind; a read-only file shows as such.
    status.ownership.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
    return 0;
}

}  // namespace kob::platform::win32
