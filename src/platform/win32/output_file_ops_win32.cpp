// Output files on Windows: no unnamed files; a new file is made with CREATE_NEW, hidden while
// it has no final name (the hidden attribute is what hides a name here), shared with no other
// writer: only for reading, and for deletion, so that a stop can remove it while it is open. Writes
// are binary and complete; FlushFileBuffers is the sync. The fault plan of the thread is consulted
// before each write and sync.
#include <windows.h>

#include "platform/fault_plan.h"
#include "platform/output_file_ops.h"
#include "platform/win32/text_win32.h"

namespace kob::platform {

namespace {

int lastError() noexcept {
    return static_cast<int>(::GetLastError());
}

// Writes all of `data`, at `offset` when one is given, else at the file position.
int writeFully(HANDLE file, const std::uint64_t* offset, const std::uint8_t* data,
               std::size_t length, FaultPlan* plan) {
    std::size_t done = 0;
    while (done < length) {
        const std::size_t rest = length - done;
        const DWORD ask = rest > 0x40000000 ? 0x40000000 : static_cast<DWORD>(rest);
        DWORD n = 0;
        BOOL ok = FALSE;
        if (offset != nullptr) {
            OVERLAPPED at{};
            const std::uint64_t where = *offset + done;
            at.Offset = static_cast<DWORD>(where);
            at.OffsetHigh = static_cast<DWORD>(where >> 32);
            ok = ::WriteFile(file, data + done, ask, &n, &at);
        } else {
            ok = ::WriteFile(file, data + done, ask, &n, nullptr);
        }
        if (!ok) return lastError();
        if (n == 0) return errorNumber(Condition::ioFailure);
        if (plan != nullptr) plan->wrote(n);
        done += n;
    }
    return 0;
}

// CREATE_NEW with the given attributes.
NativeHandle createFile(NativeHandle folder, const std::string& name, DWORD attributes,
                        int& error) noexcept {
    try {
        const std::wstring path = win32::pathAt(folder, name);
        if (path.empty()) {
            error = lastError();
            return kNoHandle;
        }
        const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                       attributes, nullptr);
        error = h == INVALID_HANDLE_VALUE ? lastError() : 0;
        return win32::fromHandle(h);
    } catch (...) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return kNoHandle;
    }
}

}  // namespace

NativeHandle createUnnamedFile(NativeHandle) noexcept {
    return kNoHandle;
}

NativeHandle createNewFile(NativeHandle folder, const std::string& name, int& error) noexcept {
    return createFile(folder, name, FILE_ATTRIBUTE_HIDDEN, error);
}

NativeHandle createFinalFile(NativeHandle folder, const std::string& name, int& error) noexcept {
    return createFile(folder, name, FILE_ATTRIBUTE_NORMAL, error);
}

int nameUnnamedFile(NativeHandle, NativeHandle, const std::string&) {
    return ERROR_NOT_SUPPORTED;
}

int statusOfHandle(NativeHandle file, FileStatus& status) {
    return win32::describeHandle(win32::toHandle(file), false, status);
}

int adoptOwnership(NativeHandle, const FileOwnership&, const FileOwnership&) {
    // Windows files carry an access list inherited from their folder, not permission bits.
    return 0;
}

int writeAll(NativeHandle file, const std::uint8_t* data, std::size_t length) {
    FaultPlan* plan = FaultPlan::current();
    if (plan != nullptr) {
        if (const int error = plan->writeFault(length)) return error;
    }
    return writeFully(win32::toHandle(file), nullptr, data, length, plan);
}

int writeAllAt(NativeHandle file, std::uint64_t offset, const std::uint8_t* data,
               std::size_t length) {
    FaultPlan* plan = FaultPlan::current();
    if (plan != nullptr) {
        if (const int error = plan->writeFault(length)) return error;
    }
    // A write at an offset moves the position of a synchronous handle: put it back.
    const HANDLE h = win32::toHandle(file);
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(h, zero, &position, FILE_CURRENT)) return lastError();
    const int error = writeFully(h, &offset, data, length, plan);
    if (!::SetFilePointerEx(h, position, nullptr, FILE_BEGIN) && error == 0) return lastError();
    return error;
}

int truncateFile(NativeHandle file, std::uint64_t size) {
    const HANDLE h = win32::toHandle(file);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)) return lastError();
    return 0;
}

void startWriteBack(NativeHandle, std::uint64_t, std::uint64_t) noexcept {}

int syncFile(NativeHandle file) {
    if (const FaultPlan* plan = FaultPlan::current()) {
        if (const int error = plan->syncFault()) return error;
    }
    return ::FlushFileBuffers(win32::toHandle(file)) ? 0 : lastError();
}

}  // namespace kob::platform
