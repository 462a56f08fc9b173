// InputFile on POSIX: open with O_NONBLOCK so that a FIFO cannot hold the open, pread and read
// going on after EINTR, and the fault plan of the thread consulted before each read. A regular
// file keeps O_NONBLOCK, which Linux ignores for it; a file system that honours it anyway gets
// the flag cleared at its first EAGAIN, so no file pays a call for that in advance. preadv2's
// RWF_NOWAIT tells a read that the disk would serve from one that memory serves.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fault_plan.h"
#include "platform/input_file.h"
#include "platform/posix/stat_posix.h"

namespace kob::platform {

namespace {

// Reads wait for their data from now on; false (errno set) when the flag cannot be cleared.
bool clearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

int InputFile::open(const std::string& path) {
    return openIn(AT_FDCWD, path, path);
}

int InputFile::openIn(NativeHandle folder, const std::string& name, const std::string&) {
    handle_ = Handle(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    position_ = 0;
    regular_ = false;
    endSeen_ = false;
    return handle_.valid() ? 0 : errno;
}

int InputFile::describe(FileStatus& status) {
    struct stat st {};
    if (::fstat(handle_.get(), &st) != 0) return errno;
    status = toFileStatus(st);
    regular_ = S_ISREG(st.st_mode);
    describedSize_ = status.size;
    return 0;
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
        const ssize_t n =
            ::pread(handle_.get(), out + done, ask, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // O_NONBLOCK was there only to keep a FIFO from holding the open; some file
            // systems honour it on regular files with locks.
            if (errno == EAGAIN && regular_ && clearNonBlocking(handle_.get())) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (FaultPlan* plan = FaultPlan::current()) plan->readBytes(static_cast<std::size_t>(n));
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int InputFile::read(std::span<std::uint8_t> piece, std::size_t& got) {
    got = 0;
    // A regular file's read comes back short at its end, and then the call that would only see
    // the end is spared. Short elsewhere happens too (one call delivers at most about 2 GiB;
    // /proc and /sys files list a size that is not theirs and come a page at a time), so the
    // end counts only where fstat put it.
    if (endSeen_) return 0;
    std::size_t ask = piece.size();
    FaultPlan* plan = FaultPlan::current();
    if (plan != nullptr) {
        if (const int error = plan->readFault(position_, ask)) return error;
        if (ask == 0) return 0;
    }
    while (true) {
        const ssize_t n = ::read(handle_.get(), piece.data(), ask);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            position_ += got;
            endSeen_ = regular_ && got < ask && position_ == describedSize_;
            if (plan != nullptr) plan->readBytes(got);
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN && regular_ && clearNonBlocking(handle_.get())) continue;
        return errno;
    }
}

int InputFile::readCachedFirst(std::span<std::uint8_t> piece, std::size_t& got, ReadFrom& from) {
    from = ReadFrom::unknown;
    if (const FaultPlan* plan = FaultPlan::current()) {
        // Planned reads go the plain way, which takes the plan's faults.
        from = plan->readFrom();
        return read(piece, got);
    }
#ifdef RWF_NOWAIT
    if (regular_ && !endSeen_ && !piece.empty()) {
        iovec part{piece.data(), piece.size()};
        const ssize_t n = ::preadv2(handle_.get(), &part, 1, -1, RWF_NOWAIT);
        if (n > 0 || (n == 0 && position_ == describedSize_)) {
            got = static_cast<std::size_t>(n);
            position_ += got;
            endSeen_ = got < piece.size() && position_ == describedSize_;
            from = got == piece.size() || endSeen_ ? ReadFrom::memory : ReadFrom::disk;
            return 0;
        }
        // EAGAIN: not all in memory (0 before the end may mean the same). EOPNOTSUPP, EINVAL
        // or ENOSYS: a kernel or file system that cannot tell (tmpfs says EOPNOTSUPP). The
        // plain read below gives the bytes, the end or the error.
        const bool cannotTell =
            n < 0 && (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS);
        from = cannotTell ? ReadFrom::unknown : ReadFrom::disk;
    }
#endif
    return read(piece, got);
}

int InputFile::rewind() {
    if (::lseek(handle_.get(), 0, SEEK_SET) != 0) return errno;
    position_ = 0;
    endSeen_ = false;
    return 0;
}

}  // namespace kob::platform
