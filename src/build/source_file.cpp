// Reading one source file whole, on POSIX.
#include "build/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "archive/error.h"
#include "archive/format.h"

namespace kob {

namespace {

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

Error tooLarge(const std::string& path, std::uint64_t size) {
    return Error(ErrorCode::limit, path,
                 "'" + path + "' is " + std::to_string(size) +
                     " bytes long; an archive holds files below 2 GiB");
}

}  // namespace

FileIdentity readSourceFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw systemError("cannot open", path, errno);
    FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw systemError("cannot read", path, errno);
    if (!S_ISREG(st.st_mode)) {
        throw Error(ErrorCode::io, path, "'" + path + "' is no longer a regular file");
    }
    const auto expected = static_cast<std::uint64_t>(st.st_size);
    if (expected > format::kMaxEntrySize) throw tooLarge(path, expected);

    // One byte more than expected, so that a file that grew is noticed without a second
    // round trip for the common case.
    bytes.resize(static_cast<std::size_t>(expected) + 1);
    std::size_t done = 0;
    while (true) {
        if (done == bytes.size()) {
            if (bytes.size() > format::kMaxEntrySize) throw tooLarge(path, bytes.size());
            bytes.resize(bytes.size() + std::max<std::size_t>(bytes.size() / 2, 4096));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw systemError("cannot read", path, errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done > format::kMaxEntrySize) throw tooLarge(path, done);
    bytes.resize(done);
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace kob
