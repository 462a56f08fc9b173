// Output files on POSIX: O_TMPFILE and linkat (by handle, or through /proc) where Linux offers
// them, O_EXCL files otherwise; full writes going on after EINTR; the fault plan of the thread
// consulted before each write and sync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/fault_plan.h"
#include "platform/output_file_ops.h"
#include "platform/posix/stat_posix.h"

namespace kob::platform {

namespace {

std::string procPathOf(NativeHandle file) {
    return "/proc/self/fd/" + std::to_string(file);
}

}  // namespace

NativeHandle createUnnamedFile([[maybe_unused]] NativeHandle folder) noexcept {
#ifdef O_TMPFILE
    // Naming the file later goes through /proc; without it an unnamed file could never be
    // named, so it is not made. Looked at once: extraction makes one such file per entry.
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    if (procMounted) {
        const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
    }
#endif
    return kNoHandle;
}

NativeHandle createNewFile(NativeHandle folder, const std::string& name, int& error) noexcept {
    // 0666 lets the umask decide the permissions, as for any file the user creates.
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    error = fd < 0 ? errno : 0;
    return fd < 0 ? kNoHandle : fd;
}

NativeHandle createFinalFile(NativeHandle folder, const std::string& name, int& error) noexcept {
    return createNewFile(folder, name, error);
}

int nameUnnamedFile(NativeHandle file, NativeHandle folder, const std::string& name) {
#ifdef AT_EMPTY_PATH
    // Naming the file by its handle spares the walk of a /proc path on every file, but Linux
    // allows it only to a privileged process (or, on newer kernels, to the file's opener): once
    // refused, it is not tried again.
    static std::atomic<bool> byHandle{true};
    if (byHandle.load(std::memory_order_relaxed)) {
        if (::linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        const int err = errno;
        if (err != ENOENT && err != EPERM && err != EINVAL) return err;
        byHandle.store(false, std::memory_order_relaxed);
    }
#endif
    const std::string self = procPathOf(file);
    return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno;
}

int statusOfHandle(NativeHandle file, FileStatus& status) {
    struct stat st {};
    if (::fstat(file, &st) != 0) return errno;
    status = toFileStatus(st);
    return 0;
}

int adoptOwnership(NativeHandle file, const FileOwnership& current, const FileOwnership& like) {
    if ((current.user != like.user || current.group != like.group) &&
        ::fchown(file, like.user, like.group) != 0) {
        // Only a privileged process may give a file away; the group alone may still be ours.
        (void)!::fchown(file, static_cast<uid_t>(-1), like.group);
    }
    // After fchown, which may clear bits. The set-user-ID and set-group-ID bits are not
    // taken: they would let the new bytes, an archive's entry say, run with the rights of the
    // owner of the file they replace.
    return ::fchmod(file, static_cast<mode_t>(like.mode & 01777)) == 0 ? 0 : errno;
}

int writeAll(NativeHandle file, const std::uint8_t* data, std::size_t length) {
    FaultPlan* plan = FaultPlan::current();
    if (plan != nullptr) {
        if (const int error = plan->writeFault(length)) return error;
    }
    while (length > 0) {
        const ssize_t n = ::write(file, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (plan != nullptr) plan->wrote(static_cast<std::size_t>(n));
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return 0;
}

int writeAllAt(NativeHandle file, std::uint64_t offset, const std::uint8_t* data,
               std::size_t length) {
    FaultPlan* plan = FaultPlan::current();
    if (plan != nullptr) {
        if (const int error = plan->writeFault(length)) return error;
    }
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pwrite(file, data + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (plan != nullptr) plan->wrote(static_cast<std::size_t>(n));
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int truncateFile(NativeHandle file, std::uint64_t size) {
    if (::ftruncate(file, static_cast<off_t>(size)) != 0 ||
        ::lseek(file, static_cast<off_t>(size), SEEK_SET) < 0)
        return errno;
    return 0;
}

void startWriteBack(NativeHandle file, std::uint64_t offset, std::uint64_t length) noexcept {
#ifdef __linux__
    ::sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
    (void)offset;
    (void)length;
#endif
}

int syncFile(NativeHandle file) {
    if (const FaultPlan* plan = FaultPlan::current()) {
        if (const int error = plan->syncFault()) return error;
    }
    return ::fsync(file) == 0 ? 0 : errno;
}

}  // namespace kob::platform
