// InputFile on Windows: CreateFileW with every sharing mode (as a POSIX reader would not stop a
// writer), and every read at an explicit offset, so that readAt from several threads and
// read() never disturb each other's position. The fault plan of the thread is consulted before
// each read.
#include <windows.h>

#include "platform/fault_plan.h"
#include "platform/input_file.h"
#include "platform/win32/text_win32.h"

namespace kob::platform {

namespace {

// Reads up to `length` bytes at `offset`; `got` is 0 at the end of the file.
int readOnce(HANDLE file, std::uint64_t offset, std::uint8_t* out, std::size_t length,
             std::size_t& got) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD ask = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD n = 0;
    got = 0;
    if (!::ReadFile(file, out, ask, &n, &at)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
        return static_cast<int>(error);
    }
    got = n;
    return 0;
}

}  // namespace

int InputFile::open(const std::string& path) {
    position_ = 0;
    const std::wstring wide = win32::longPath(path);
    if (wide.empty()) return static_cast<int>(::GetLastError());
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    handle_ = Handle(win32::fromHandle(h));
    return handle_.valid() ? 0 : static_cast<int>(::GetLastError());
}

// Opening relative to a folder handle would cost a lookup of the folder's path per file here.
int InputFile::openIn(NativeHandle, const std::string&, const std::string& path) {
    return open(path);
}

int InputFile::describe(FileStatus& status) {
    return win32::describeHandle(win32::toHandle(handle_.get()), false, status);
}

int InputFile::readAt(std::uint64_t offset, std::uint8_t* out, std::size_t length,
                      std::size_t& done) const {
    done = 0;
    while (done < length) {
        std::size_t ask = length - done;
        if (FaultPlan* plan = FaultPlan::current()) {
            if (const int error = plan->readFault(offset + done, ask)) return error;
            if (ask == 0) return 0;
        }
        std::size_t n = 0;
        if (const int error =
                readOnce(win32::toHandle(handle_.get()), offset + done, out + done, ask, n))
            return error;
        if (n == 0) return 0;
        if (FaultPlan* plan = FaultPlan::current()) plan->readBytes(n);
        done += n;
    }
    return 0;
}

int InputFile::read(std::span<std::uint8_t> piece, std::size_t& got) {
    got = 0;
    std::size_t ask = piece.size();
    FaultPlan* plan = FaultPlan::current();
    if (plan != nullptr) {
        if (const int error = plan->readFault(position_, ask)) return error;
        if (ask == 0) return 0;
    }
    if (const int error =
            readOnce(win32::toHandle(handle_.get()), position_, piece.data(), ask, got))
        return error;
    position_ += got;
    if (plan != nullptr) plan->readBytes(got);
    return 0;
}

int InputFile::readCachedFirst(std::span<std::uint8_t> piece, std::size_t& got, ReadFrom& from) {
    const FaultPlan* plan = FaultPlan::current();
    from = plan != nullptr ? plan->readFrom() : ReadFrom::unknown;
    return read(piece, got);
}

int InputFile::rewind() {
    position_ = 0;
    return 0;
}

}  // namespace kob::platform
