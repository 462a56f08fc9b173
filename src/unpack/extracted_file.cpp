// ExtractedFile on POSIX: openat with O_NOFOLLOW from the destination down, fstatat to look at
// the name without following it, and a TemporaryFile in the last folder.
#include "unpack/extracted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "archive/archive_target.h"
#include "archive/entry_path.h"
#include "archive/error.h"

namespace kob {

namespace {

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string reasonOf(int errnum) {
    char buffer[256];
    return strerror_r(errnum, buffer, sizeof buffer);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// Why `name` under `parent` could not be opened as a folder, looking at what sits there.
std::string folderProblem(int parent, const std::string& name, const std::string& shown, int err) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return quoteName(shown) + " is a symbolic link; not followed";
        if (!S_ISDIR(st.st_mode)) return quoteName(shown) + " exists and is not a folder";
    }
    return "cannot open folder " + quoteName(shown) + ": " + reasonOf(err);
}

}  // namespace

std::string ExtractedFile::open(int root, const std::string& rootShown,
                                const std::vector<std::string>& components, bool force) {
    force_ = force;
    replacing_ = false;
    Fd current;
    int parent = root;
    std::string shown = rootShown;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string& name = components[i];
        shown = joinPath(shown, name);
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
            return "cannot create folder " + quoteName(shown) + ": " + reasonOf(errno);
        }
        Fd next(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            const int err = errno;
            return folderProblem(parent, name, shown, err);
        }
        current = std::move(next);
        parent = current.get();
    }
    const std::string& name = components.back();
    shown_ = joinPath(shown, name);

    TemporaryFile::Target target;
    target.folder = parent;
    target.name = name;
    target.shownPath = shown_;
    FileOwnership existing;
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) return quoteName(shown_) + " is a folder";
        // A FIFO, a device or a socket is not ours to replace, --force or not.
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return quoteName(shown_) + " is " + fileKindText(st.st_mode);
        if (!force) return quoteName(shown_) + " exists (--force replaces it)";
        target.replacing = true;
        replacing_ = true;
        if (S_ISREG(st.st_mode)) {
            existing = {static_cast<std::uint32_t>(st.st_mode & 07777),
                        static_cast<std::uint32_t>(st.st_uid),
                        static_cast<std::uint32_t>(st.st_gid)};
            target.like = &existing;
        }
    } else if (errno != ENOENT) {
        return "cannot create " + quoteName(shown_) + ": " + reasonOf(errno);
    }
    try {
        file_.create(target);
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

std::string ExtractedFile::write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file_.descriptor(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            file_.discard();
            return "cannot write " + quoteName(shown_) + ": " + reasonOf(err);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::string ExtractedFile::commit() {
    try {
        // A replaced file is gone once the rename is done; its successor is on disk first.
        file_.commit(force_, replacing_);
    } catch (const Error& e) {
        if (e.code() == ErrorCode::exists)
            return quoteName(shown_) + " exists (--force replaces it)";
        return e.what();
    }
    return {};
}

}  // namespace kob
