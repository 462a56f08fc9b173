// ArchiveTarget on POSIX: each step of the way looked at with fstatat from its open folder,
// without following a link, so that every link is seen and named.
#include "archive/archive_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "archive/entry_path.h"
#include "archive/error.h"

namespace kob {

namespace {

// Links followed before giving up, as the system does for a path.
constexpr int kMaxLinks = 40;

}  // namespace

std::string fileKindText(std::uint32_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "a socket, not a regular file";
    if (S_ISCHR(mode)) return "a character device, not a regular file";
    if (S_ISBLK(mode)) return "a block device, not a regular file";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

ArchiveTarget::ArchiveTarget(const std::string& path) {
    try {
        resolve(path);
    } catch (...) {
        if (folder_ >= 0) ::close(folder_);
        throw;
    }
}

void ArchiveTarget::resolve(const std::string& path) {
    if (path.empty()) throw Error(ErrorCode::invalidArgument, path, "no archive path given");
    const std::string prefix = "cannot write archive " + quoteName(path) + ": ";
    std::string current = path;
    for (int links = 0;; ++links) {
        const std::filesystem::path p(current);
        const std::string folderPath = p.parent_path().string();
        name_ = p.filename().string();
        if (name_.empty() || name_ == "." || name_ == "..") {
            // The path itself names a folder (ends in '/', '.' or '..').
            name_ = ".";
        }
        const std::string openedFolder = name_ == "." ? current : folderPath;
        if (folder_ >= 0) ::close(folder_);
        folder_ = ::open(openedFolder.empty() ? "." : openedFolder.c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0) {
            const int err = errno;
            if (err == ENOENT)
                throw Error(ErrorCode::notFound, path,
                            prefix + "folder " + quoteName(openedFolder) + " does not exist");
            if (err == ENOTDIR)
                throw Error(ErrorCode::notAFolder, path,
                            prefix + quoteName(openedFolder) + " is not a folder");
            throw systemError("cannot write archive", path, err);
        }
        struct stat st {};
        if (::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return;  // a new file
            throw systemError("cannot write archive", path, errno);
        }
        if (S_ISREG(st.st_mode)) {
            existing_ = FileOwnership{static_cast<std::uint32_t>(st.st_mode & 07777),
                                      static_cast<std::uint32_t>(st.st_uid),
                                      static_cast<std::uint32_t>(st.st_gid)};
            return;
        }
        if (!S_ISLNK(st.st_mode)) {
            const std::string what = current == path ? "it is " + fileKindText(st.st_mode)
                                                     : "it links to " + quoteName(current) + ", " +
                                                           fileKindText(st.st_mode);
            throw Error(ErrorCode::notAFile, path, prefix + what);
        }
        if (links == kMaxLinks) throw systemError("cannot write archive", path, ELOOP);
        std::vector<char> target(static_cast<std::size_t>(st.st_size) + 256);
        const ssize_t n = ::readlinkat(folder_, name_.c_str(), target.data(), target.size());
        if (n < 0) throw systemError("cannot write archive", path, errno);
        const std::string linked(target.data(), static_cast<std::size_t>(n));
        if (linked.empty()) throw systemError("cannot write archive", path, ENOENT);
        // A relative link is read from the folder that holds it.
        current = linked.front() == '/' || folderPath.empty() ? linked : folderPath + "/" + linked;
    }
}

ArchiveTarget::~ArchiveTarget() {
    if (folder_ >= 0) ::close(folder_);
}

}  // namespace kob
