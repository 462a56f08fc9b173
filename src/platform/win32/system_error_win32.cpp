// Error numbers on Windows: GetLastError values, the conditions they stand for (several
// values may stand for one), FormatMessageW's text in UTF-8, and the core's codes.
#include <windows.h>

#include "platform/system_error.h"
#include "platform/win32/text_win32.h"

namespace kob::platform {

int errorNumber(Condition condition) noexcept {
    switch (condition) {
        case Condition::notFound:
            return ERROR_FILE_NOT_FOUND;
        case Condition::notAFolder:
            return ERROR_DIRECTORY;
        case Condition::isAFolder:
            return 336 /* ERROR_DIRECTORY_NOT_SUPPORTED */;
        case Condition::exists:
            return ERROR_FILE_EXISTS;
        case Condition::tooManyLinks:
            return ERROR_CANT_RESOLVE_FILENAME;
        case Condition::noSpace:
            return ERROR_DISK_FULL;
        case Condition::ioFailure:
            return ERROR_IO_DEVICE;
        case Condition::permissionDenied:
            return ERROR_ACCESS_DENIED;
    }
    return ERROR_IO_DEVICE;
}

bool isCondition(int error, Condition condition) noexcept {
    switch (condition) {
        case Condition::notFound:
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_INVALID_DRIVE || error == ERROR_BAD_NETPATH;
        case Condition::exists:
            return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        case Condition::tooManyLinks:
            return error == ERROR_CANT_RESOLVE_FILENAME ||
                   error == 681 /* ERROR_STOPPED_ON_SYMLINK */;
        case Condition::noSpace:
            return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
        case Condition::notAFolder:
            return error == ERROR_DIRECTORY;
        default:
            return error != 0 && error == errorNumber(condition);
    }
}

std::string errorText(int error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        // Not every system has a text for this one, which the core uses for a folder opened as
        // a file.
        if (error == errorNumber(Condition::isAFolder)) return "Is a folder";
        return "system error " + std::to_string(error);
    }
    std::string utf8 = win32::narrow(text, length);
    ::LocalFree(text);
    // The system's texts end in ".\r\n"; here the reason ends a sentence of its own.
    while (!utf8.empty() &&
           (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.'))
        utf8.pop_back();
    return utf8;
}

ErrorCode errorCodeFor(int error) noexcept {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ErrorCode::notFound;
        case ERROR_DIRECTORY:
            return ErrorCode::notAFolder;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return ErrorCode::permission;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ErrorCode::noSpace;
        case ERROR_FILE_TOO_LARGE:
        case ERROR_FILENAME_EXCED_RANGE:
            return ErrorCode::limit;
        default:
            return ErrorCode::io;
    }
}

}  // namespace kob::platform
