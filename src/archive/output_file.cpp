// OutputFile on POSIX: O_EXCL creation, full writes, fsync and an atomic rename.
#include "archive/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "archive/entry_path.h"
#include "archive/error.h"

namespace kob {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

std::string randomSuffix() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string suffix(8, '0');
    for (char& c : suffix) c = alphabet[pick(device)];
    return suffix;
}

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::create(const std::filesystem::path& finalPath) {
    discard();
    finalPath_ = finalPath.string();
    const std::filesystem::path folder =
        finalPath.has_parent_path() ? finalPath.parent_path() : std::filesystem::path(".");
    // A dot-name keeps the unfinished file out of folder listings and out of our own walks.
    const std::string stem = "." + finalPath.filename().string() + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = (folder / (stem + randomSuffix() + ".tmp")).string();
        // 0666 lets the umask decide the permissions, as for any file the user creates.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) {
                const int err = errno;
                ::close(fd);
                ::unlink(candidate.c_str());
                throw systemError("cannot create archive", finalPath_, err);
            }
            fd_ = fd;
            tempPath_ = std::move(candidate);
            identity_ = {static_cast<std::uint64_t>(st.st_dev),
                         static_cast<std::uint64_t>(st.st_ino)};
            buffer_.reserve(kBufferSize);
            size_ = 0;
            return;
        }
        if (errno != EEXIST) throw systemError("cannot create archive", finalPath_, errno);
    }
    throw Error(ErrorCode::io, finalPath_,
                "cannot create archive " + quoteName(finalPath_) + ": no free temporary name");
}

void OutputFile::writeAll(const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd_, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw systemError("cannot write archive", finalPath_, errno);
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

void OutputFile::flush() {
    if (!buffer_.empty()) {
        writeAll(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0)
        throw Error(ErrorCode::io, finalPath_, "archive " + quoteName(finalPath_) + " is not open");
    if (buffer_.size() + bytes.size() > kBufferSize) {
        flush();
        if (bytes.size() >= kBufferSize) {
            writeAll(bytes.data(), bytes.size());
            size_ += bytes.size();
            return;
        }
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    size_ += bytes.size();
}

void OutputFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (fd_ < 0)
        throw Error(ErrorCode::io, finalPath_, "archive " + quoteName(finalPath_) + " is not open");
    flush();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw systemError("cannot write archive", finalPath_, errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

void OutputFile::truncate(std::uint64_t size) {
    if (fd_ < 0)
        throw Error(ErrorCode::io, finalPath_, "archive " + quoteName(finalPath_) + " is not open");
    if (size >= size_) return;
    const std::uint64_t unflushed = buffer_.size();
    if (size_ - unflushed <= size) {
        // Still in the buffer: nothing on disk to undo.
        buffer_.resize(static_cast<std::size_t>(size - (size_ - unflushed)));
    } else {
        buffer_.clear();
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
            ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
            throw systemError("cannot write archive", finalPath_, errno);
        }
    }
    size_ = size;
}

void OutputFile::commit() {
    try {
        flush();
        // When a file is replaced, a crash just after the rename could otherwise leave an
        // empty archive in place of the old one, so the data goes to disk first. With nothing
        // to replace there is nothing to lose, and the sync (which waits for the disk) is
        // left to the system.
        struct stat existing {};
        if (::lstat(finalPath_.c_str(), &existing) == 0 && ::fsync(fd_) != 0) {
            throw systemError("cannot write archive", finalPath_, errno);
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw systemError("cannot write archive", finalPath_, errno);
        if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
            throw systemError("cannot replace archive", finalPath_, errno);
        }
        tempPath_.clear();
    } catch (...) {
        discard();
        throw;
    }
}

void OutputFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    buffer_.clear();
}

}  // namespace kob
