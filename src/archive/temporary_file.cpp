// TemporaryFile on POSIX: O_TMPFILE and linkat where Linux offers them, a hidden O_EXCL file
// elsewhere; the registry of pending outputs behind one mutex.
#include "archive/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include "archive/entry_path.h"
#include "archive/error.h"

namespace kob {

namespace {

// The outputs of the process being written. A process-wide registry because a signal ends the
// whole process: whatever is half-written anywhere in it must go.
struct PendingOutputs {
    struct Entry {
        int folder;
        std::string tempName;
        AbandonedOutput output;
    };
    std::mutex mutex;
    bool abandoned = false;
    std::map<const TemporaryFile*, Entry> entries;
};

PendingOutputs& pendingOutputs() {
    static PendingOutputs registry;
    return registry;
}

std::string randomSuffix() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string suffix(8, '0');
    for (char& c : suffix) c = alphabet[pick(device)];
    return suffix;
}

// A dot-name keeps the unfinished file out of folder listings and out of our own walks; the
// final name is cut so that the whole stays within the usual limit of 255 bytes.
std::string hiddenNameFor(const std::string& name) {
    return "." + name.substr(0, 200) + "." + randomSuffix() + ".tmp";
}

std::string describe(const std::string& verb, const std::string& kind) {
    return kind.empty() ? "cannot " + verb : "cannot " + verb + " " + kind;
}

}  // namespace

TemporaryFile::~TemporaryFile() {
    discard();
}

void TemporaryFile::create(const Target& target) {
    discard();
    shownPath_ = target.shownPath;
    kind_ = target.kind;
    name_ = target.name;
    PendingOutputs& registry = pendingOutputs();
    std::lock_guard lock(registry.mutex);
    if (registry.abandoned) {
        throw Error(ErrorCode::cancelled, shownPath_,
                    describe("create", kind_) + " " + quoteName(shownPath_) + ": cancelled");
    }
    folder_ = ::fcntl(target.folder, F_DUPFD_CLOEXEC, 0);
    if (folder_ < 0) throw systemError(describe("create", kind_), shownPath_, errno);
#ifdef O_TMPFILE
    // Naming the file later goes through /proc; without it an unnamed file could never be
    // named, so it is not made.
    if (target.allowUnnamed && ::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    }
#endif
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
        std::string candidate = hiddenNameFor(name_);
        // 0666 lets the umask decide the permissions, as for any file the user creates.
        fd_ = ::openat(folder_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tempName_ = std::move(candidate);
        } else if (errno != EEXIST) {
            const int err = errno;
            closeAndForget();
            throw systemError(describe("create", kind_), shownPath_, err);
        }
    }
    if (fd_ < 0) {
        closeAndForget();
        throw Error(
            ErrorCode::io, shownPath_,
            describe("create", kind_) + " " + quoteName(shownPath_) + ": no free temporary name");
    }
    registry.entries[this] = {folder_, tempName_, {shownPath_, target.replacing}};

    struct stat st {};
    int err = ::fstat(fd_, &st) != 0 ? errno : 0;
    if (err == 0 && target.like != nullptr) {
        const FileOwnership& like = *target.like;
        if ((st.st_uid != like.user || st.st_gid != like.group) &&
            ::fchown(fd_, like.user, like.group) != 0) {
            // Only a privileged process may give a file away; the group alone may still be ours.
            (void)!::fchown(fd_, static_cast<uid_t>(-1), like.group);
        }
        // After fchown, which may clear the set-user-ID and set-group-ID bits.
        if (::fchmod(fd_, static_cast<mode_t>(like.mode & 07777)) != 0) err = errno;
    }
    if (err != 0) {
        registry.entries.erase(this);
        if (!tempName_.empty()) ::unlinkat(folder_, tempName_.c_str(), 0);
        closeAndForget();
        throw systemError(describe("create", kind_), shownPath_, err);
    }
    identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void TemporaryFile::commit(bool replace, bool sync) {
    const auto fail = [this](const std::string& verb, int err) {
        return systemError(describe(verb, kind_), shownPath_, err);
    };
    try {
        if (fd_ < 0) {
            throw Error(ErrorCode::misuse, shownPath_,
                        describe("write", kind_) + " " + quoteName(shownPath_) + ": not open");
        }
        if (sync && ::fsync(fd_) != 0) throw fail("write", errno);
        PendingOutputs& registry = pendingOutputs();
        std::lock_guard lock(registry.mutex);
        if (registry.abandoned) {
            throw Error(ErrorCode::cancelled, shownPath_,
                        describe("write", kind_) + " " + quoteName(shownPath_) + ": cancelled");
        }
        const auto exists = [this] {
            return Error(ErrorCode::exists, shownPath_, quoteName(shownPath_) + " exists");
        };
        if (tempName_.empty()) {
            // An unnamed file gets a name only through the link in /proc.
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            if (!replace) {
                if (::linkat(AT_FDCWD, self.c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW) !=
                    0)
                    throw errno == EEXIST ? exists() : fail("write", errno);
            } else {
                std::string linked;
                for (int attempt = 0; linked.empty() && attempt < 100; ++attempt) {
                    std::string candidate = hiddenNameFor(name_);
                    if (::linkat(AT_FDCWD, self.c_str(), folder_, candidate.c_str(),
                                 AT_SYMLINK_FOLLOW) == 0) {
                        linked = std::move(candidate);
                    } else if (errno != EEXIST) {
                        throw fail("write", errno);
                    }
                }
                if (linked.empty()) throw fail("write", EEXIST);
                if (::renameat(folder_, linked.c_str(), folder_, name_.c_str()) != 0) {
                    const int err = errno;
                    ::unlinkat(folder_, linked.c_str(), 0);
                    throw fail("replace", err);
                }
            }
        } else {
            if (::close(std::exchange(fd_, -1)) != 0) throw fail("write", errno);
            if (replace) {
                if (::renameat(folder_, tempName_.c_str(), folder_, name_.c_str()) != 0)
                    throw fail("replace", errno);
            } else if (::linkat(folder_, tempName_.c_str(), folder_, name_.c_str(), 0) == 0) {
                ::unlinkat(folder_, tempName_.c_str(), 0);
            } else if (errno == EEXIST) {
                throw exists();
            } else {
                // A file system without hard links: look, then rename.
                struct stat st {};
                if (::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    throw exists();
                if (::renameat(folder_, tempName_.c_str(), folder_, name_.c_str()) != 0)
                    throw fail("write", errno);
            }
            tempName_.clear();
        }
        registry.entries.erase(this);
        closeAndForget();
    } catch (...) {
        discard();
        throw;
    }
}

void TemporaryFile::discard() noexcept {
    if (fd_ < 0 && folder_ < 0) return;
    {
        PendingOutputs& registry = pendingOutputs();
        std::lock_guard lock(registry.mutex);
        registry.entries.erase(this);
    }
    if (!tempName_.empty()) ::unlinkat(folder_, tempName_.c_str(), 0);
    closeAndForget();
}

void TemporaryFile::closeAndForget() noexcept {
    if (fd_ >= 0) ::close(fd_);
    if (folder_ >= 0) ::close(folder_);
    fd_ = -1;
    folder_ = -1;
    tempName_.clear();
}

std::vector<AbandonedOutput> abandonPendingOutputs() {
    PendingOutputs& registry = pendingOutputs();
    std::lock_guard lock(registry.mutex);
    registry.abandoned = true;
    std::vector<AbandonedOutput> abandoned;
    for (const auto& [file, entry] : registry.entries) {
        if (!entry.tempName.empty()) ::unlinkat(entry.folder, entry.tempName.c_str(), 0);
        abandoned.push_back(entry.output);
    }
    return abandoned;
}

}  // namespace kob
