// Folders on Windows: a folder is opened as a handle (backup semantics) and the "at" calls
// join a name to the path the system gives for that handle, so that a folder renamed while
// open is still the one the calls work in. Listing uses FindFirstFileExW with large fetches.
#include <windows.h>

#include "platform/fault_plan.h"
#include "platform/folders.h"
#include "platform/system_error.h"
#include "platform/win32/text_win32.h"

namespace kob::platform {

using win32::fromHandle;
using win32::toHandle;

namespace {

int lastError() noexcept {
    return static_cast<int>(::GetLastError());
}

// The system says "path not found" for a path that runs through a file; the user needs to hear
// that a part of it is not a folder, as on POSIX. The nearest part of `path` that exists
// decides: a folder leaves `error` as it is, anything else makes it notAFolder.
int notFoundOrNotAFolder(const std::wstring& path, int error) {
    if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) return error;
    std::wstring part = path;
    // Past the "\\?\" of the long form there is always at least one more separator.
    constexpr std::size_t kLongPrefix = 4;
    for (;;) {
        const std::size_t cut = part.find_last_of(L'\\');
        if (cut == std::wstring::npos || cut <= kLongPrefix) return error;
        part.resize(cut);
        const DWORD attributes = ::GetFileAttributesW(part.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? error
                                                           : errorNumber(Condition::notAFolder);
        const DWORD why = ::GetLastError();
        if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) return error;
    }
}

// Opens a folder at `path`; anything else but a folder fails with notAFolder, and a link fails
// with tooManyLinks when `followLinks` is false.
int openFolderPath(const std::wstring& path, bool followLinks, Handle& folder) {
    if (path.empty()) return lastError();
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE h = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return notFoundOrNotAFolder(path, lastError());
    Handle opened(fromHandle(h));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
        return lastError();
    if (!followLinks && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        win32::isLinkTag(tag.ReparseTag))
        return errorNumber(Condition::tooManyLinks);
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return errorNumber(Condition::notAFolder);
    folder = std::move(opened);
    return 0;
}

int statusOfPath(const std::wstring& path, bool followLinks, FileStatus& status) {
    if (path.empty()) return lastError();
    const HANDLE h = win32::openForStatus(path, followLinks);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    const Handle opened(fromHandle(h));
    bool isLink = false;
    if (!followLinks) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
            return lastError();
        isLink =
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && win32::isLinkTag(tag.ReparseTag);
    }
    return win32::describeHandle(h, isLink, status);
}

// A file made by this layer's createNewFile is hidden while it has no final name; the name it
// moves to must not stay hidden.
void unhide(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
        ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_HIDDEN});
}

}  // namespace

int openFolder(const std::string& path, Handle& folder) {
    return openFolderPath(win32::longPath(path), true, folder);
}

int openFolderAt(NativeHandle parent, const std::string& name, Handle& folder) {
    return openFolderPath(win32::pathAt(parent, name), false, folder);
}

int openFolderFollowingAt(NativeHandle parent, const std::string& name, Handle& folder) {
    return openFolderPath(win32::pathAt(parent, name), true, folder);
}

int makeFolderAt(NativeHandle parent, const std::string& name) {
    const std::wstring path = win32::pathAt(parent, name);
    if (path.empty()) return lastError();
    return ::CreateDirectoryW(path.c_str(), nullptr) ? 0 : lastError();
}

int listFolder(NativeHandle folder, std::vector<FolderEntry>& entries) {
    const std::wstring base = win32::pathAt(folder, ".");
    if (base.empty()) return lastError();
    const std::wstring pattern = base + (base.back() == L'\\' ? L"*" : L"\\*");
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                           FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const int error = lastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0 : error;
    }
    int error = 0;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        FolderEntry e;
        e.name = win32::narrow(name);
        const DWORD attributes = found.dwFileAttributes;
        // On Windows a name is hidden by its attributes; a leading '.' means nothing.
        e.hidden = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && win32::isLinkTag(found.dwReserved0)) {
            e.kind = FileKind::link;
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            e.kind = FileKind::folder;
        } else {
            e.kind = FileKind::regular;
        }
        // The listing carries no file index; whoever needs the identity looks at the name.
        entries.push_back(std::move(e));
    } while (::FindNextFileW(search, &found));
    error = lastError();
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : error;
}

int statusOf(const std::string& path, FileStatus& status) {
    return statusOfPath(win32::longPath(path), true, status);
}

int statusAt(NativeHandle folder, const std::string& name, bool followLinks, FileStatus& status) {
    return statusOfPath(win32::pathAt(folder, name), followLinks, status);
}

int readLinkAt(NativeHandle folder, const std::string& name, std::string& target) {
    // The path the link finally leads to, as the system resolves it: absolute, so that the
    // caller need not know how the link spells it.
    const std::wstring path = win32::pathAt(folder, name);
    if (path.empty()) return lastError();
    const HANDLE h = win32::openForStatus(path, true);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    const Handle opened(fromHandle(h));
    std::wstring resolved = win32::pathAt(opened.get(), ".");
    if (resolved.empty()) return lastError();
    // Without the \\?\ prefix, so that the path reads as an ordinary absolute one.
    if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        resolved = L"\\\\" + resolved.substr(8);
    } else if (resolved.rfind(L"\\\\?\\", 0) == 0) {
        resolved = resolved.substr(4);
    }
    target = win32::narrow(resolved);
    return 0;
}

int linkAt(NativeHandle fromFolder, const std::string& from, NativeHandle toFolder,
           const std::string& to) {
    const std::wstring source = win32::pathAt(fromFolder, from);
    const std::wstring destination = win32::pathAt(toFolder, to);
    if (source.empty() || destination.empty()) return lastError();
    // A hard link shares the attributes of its file.
    unhide(source);
    return ::CreateHardLinkW(destination.c_str(), source.c_str(), nullptr) ? 0 : lastError();
}

int renameAt(NativeHandle folder, const std::string& from, const std::string& to) {
    if (const FaultPlan* plan = FaultPlan::current()) {
        if (const int error = plan->renameFault()) return error;
    }
    const std::wstring source = win32::pathAt(folder, from);
    const std::wstring destination = win32::pathAt(folder, to);
    if (source.empty() || destination.empty()) return lastError();
    unhide(source);
    // A virus scanner or indexer may hold the target for a moment: a short, bounded wait. A
    // program that keeps it open makes the replacement fail.
    constexpr int kAttempts = 10;
    int error = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (::MoveFileExW(source.c_str(), destination.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        error = lastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION &&
            error != ERROR_ACCESS_DENIED)
            return error;
        ::Sleep(50);
    }
    return error;
}

int removeAt(NativeHandle folder, const std::string& name) {
    const std::wstring path = win32::pathAt(folder, name);
    if (path.empty()) return lastError();
    return ::DeleteFileW(path.c_str()) ? 0 : lastError();
}

}  // namespace kob::platform
