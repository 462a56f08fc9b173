// Reading source files on POSIX: whole into one buffer, or piece by piece.
#include "pack/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/format_rules.h"

namespace kob {

namespace {

Error tooLarge(const std::string& path, const std::string& what) {
    return entryTooLarge(path, what, "files");
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "no kind of file this program reads";
}

}  // namespace

// The walk lists regular files only, but the path may lead elsewhere by the time it is read.
// O_NONBLOCK keeps a FIFO from holding the open until a writer comes; fstat on the open file
// then decides, with no window for another swap. Once it is known to be a regular file the
// flag goes again: some file systems honour it on regular files with locks.
SourceReader::SourceReader(std::string path, std::uint64_t maxSize)
    : path_(std::move(path)),
      fd_(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
    if (fd_ < 0) throw systemError("cannot open", path_, errno);
    struct stat st {};
    int flags = 0;
    if (::fstat(fd_, &st) != 0 || (flags = ::fcntl(fd_, F_GETFL)) < 0 ||
        (S_ISREG(st.st_mode) && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        const int err = errno;
        ::close(fd_);
        throw systemError("cannot read", path_, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        const std::string cause = std::string("is no longer a regular file but ") +
                                  kindOf(st.st_mode) + "; it was not read";
        throw Error(ErrorCode::io, path_, quoteName(path_) + " " + cause, cause);
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    if (size_ > maxSize) {
        ::close(fd_);
        throw tooLarge(path_, "is " + std::to_string(size_) + " bytes long");
    }
}

SourceReader::~SourceReader() {
    ::close(fd_);
}

std::size_t SourceReader::read(std::span<std::uint8_t> piece) {
    while (true) {
        const ssize_t n = ::read(fd_, piece.data(), piece.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw systemError("cannot read", path_, errno);
    }
}

std::uint64_t SourceReader::restart() {
    struct stat st {};
    if (::lseek(fd_, 0, SEEK_SET) != 0 || ::fstat(fd_, &st) != 0)
        throw systemError("cannot read", path_, errno);
    return static_cast<std::uint64_t>(st.st_size);
}

void readWhole(const ByteSource& source, const std::string& path, std::uint64_t expectedSize,
               std::uint64_t maxSize, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::uint64_t size = expectedSize;
    while (true) {
        if (size > maxSize) throw tooLarge(path, "is " + std::to_string(size) + " bytes long");
        // Room for one byte more than expected, so that a file that grew is noticed. The old
        // buffer goes before the new one comes: growing it in place would hold both at once.
        // reserve before resize: resize alone may double the allocation.
        const auto room = static_cast<std::size_t>(size) + 1;
        if (bytes.capacity() < room) std::vector<std::uint8_t>().swap(bytes);
        bytes.reserve(room);
        bytes.resize(room);
        std::size_t done = 0;
        while (done < room) {
            // Only 0 is the end: a read may come back short anywhere.
            const std::size_t n = source.read(std::span(bytes).subspan(done));
            if (n == 0) break;
            done += n;
        }
        if (done < room) {
            bytes.resize(done);
            return;
        }
        // The file grew while it was read. Read it again, into room for its size now, and by
        // at least half as much again, so that a file that keeps growing is soon done with.
        const std::string grew =
            "grew past " + std::to_string(maxSize) + " bytes while it was read";
        if (size == maxSize) throw tooLarge(path, grew);
        const std::uint64_t now = source.restart();
        if (now > maxSize) throw tooLarge(path, grew);
        size = std::max(now, std::min(maxSize, size + std::max<std::uint64_t>(size / 2, 4096)));
    }
}

void readSourceFile(const std::string& path, std::uint64_t sizeHint,
                    std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (!entrySizeFits(sizeHint)) {
        throw tooLarge(path, "is " + std::to_string(sizeHint) + " bytes long");
    }
    // The size at the open is newer than the listed one: a file that has grown too large
    // since is refused there, before a byte of it is held.
    SourceReader reader(path);
    readWhole({[&](std::span<std::uint8_t> piece) { return reader.read(piece); },
               [&] { return reader.restart(); }},
              path, reader.size(), format::kMaxEntrySize, bytes);
}

}  // namespace kob
