// Folders on POSIX: open with O_DIRECTORY, list with getdents64 on the folder's own handle
// (Linux; readdir on a copy of it elsewhere), look with fstatat, and the *at calls relative to an
// open folder, so that no name is looked up again from the root between two steps.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/fault_plan.h"
#include "platform/folders.h"
#include "platform/posix/stat_posix.h"

namespace kob::platform {

namespace {

#ifndef __linux__
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
#endif

FileKind kindOfEntry(unsigned char type) {
    switch (type) {
        case DT_REG:
            return FileKind::regular;
        case DT_DIR:
            return FileKind::folder;
        case DT_LNK:
            return FileKind::link;
        case DT_FIFO:
            return FileKind::fifo;
        case DT_SOCK:
            return FileKind::socket;
        case DT_CHR:
            return FileKind::characterDevice;
        case DT_BLK:
            return FileKind::blockDevice;
        default:
            return FileKind::other;
    }
}

// One name of a listing, as FolderEntry has it; `folderDevice` is the listed folder's device.
void addEntry(NativeHandle folder, std::uint64_t folderDevice, const char* rawName,
              unsigned char type, std::uint64_t inode, std::vector<FolderEntry>& entries) {
    const std::string_view name = rawName;
    if (name == "." || name == "..") return;
    FolderEntry e;
    e.name = name;
    e.hidden = name.front() == '.';
    e.kind = kindOfEntry(type);
    e.identity = {folderDevice, inode};
    e.identityListed = true;
    if (type == DT_UNKNOWN) {
        // Some file systems do not say in the listing; ask the name itself.
        struct stat st {};
        e.identityListed = ::fstatat(folder, rawName, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (e.identityListed) {
            const FileStatus status = toFileStatus(st);
            e.kind = status.kind;
            e.identity = status.identity;
        }
    }
    entries.push_back(std::move(e));
}

}  // namespace

int openFolder(const std::string& path, Handle& folder) {
    folder = Handle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.valid() ? 0 : errno;
}

int openFolderAt(NativeHandle parent, const std::string& name, Handle& folder) {
    folder =
        Handle(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return folder.valid() ? 0 : errno;
}

int openFolderFollowingAt(NativeHandle parent, const std::string& name, Handle& folder) {
    folder = Handle(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.valid() ? 0 : errno;
}

int makeFolderAt(NativeHandle parent, const std::string& name) {
    return ::mkdirat(parent, name.c_str(), 0777) == 0 ? 0 : errno;
}

int listFolder(NativeHandle folder, std::vector<FolderEntry>& entries) {
    struct stat self {};
    if (::fstat(folder, &self) != 0) return errno;
    const auto device = static_cast<std::uint64_t>(self.st_dev);
#ifdef __linux__
    // The folder's own handle, read with getdents64 into a buffer on the stack: fdopendir would
    // need a copy of the handle, look at it twice more and allocate 32 KiB, and a build lists
    // a folder for every few files. Start at the first name whatever listed this folder before.
    if (::lseek(folder, 0, SEEK_SET) != 0) return errno;
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t got = ::getdents64(folder, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            addEntry(folder, device, entry->d_name, entry->d_type,
                     static_cast<std::uint64_t>(entry->d_ino), entries);
            at += entry->d_reclen;
        }
    }
#else
    // fdopendir takes the descriptor over, so it gets a copy: the caller's stays open.
    int error = 0;
    const NativeHandle copy = duplicateHandle(folder, error);
    if (copy == kNoHandle) return error;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(copy));
    if (!dir) {
        error = errno;
        closeHandle(copy);
        return error;
    }
    // A copy shares its position with the original: start at the first name whatever listed
    // this folder before.
    ::rewinddir(dir.get());
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        addEntry(folder, device, entry->d_name, entry->d_type,
                 static_cast<std::uint64_t>(entry->d_ino), entries);
        errno = 0;
    }
    return errno;
#endif
}

int statusOf(const std::string& path, FileStatus& status) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    status = toFileStatus(st);
    return 0;
}

int statusAt(NativeHandle folder, const std::string& name, bool followLinks, FileStatus& status) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    status = toFileStatus(st);
    return 0;
}

int readLinkAt(NativeHandle folder, const std::string& name, std::string& target) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    // Room beyond the length the link had when looked at, in case it changed since.
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size) + 256);
    const ssize_t n = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return errno;
    target.assign(buffer.data(), static_cast<std::size_t>(n));
    return 0;
}

int linkAt(NativeHandle fromFolder, const std::string& from, NativeHandle toFolder,
           const std::string& to) {
    return ::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) == 0 ? 0 : errno;
}

int renameAt(NativeHandle folder, const std::string& from, const std::string& to) {
    if (const FaultPlan* plan = FaultPlan::current()) {
        if (const int error = plan->renameFault()) return error;
    }
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

int removeAt(NativeHandle folder, const std::string& name) {
    return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace kob::platform
