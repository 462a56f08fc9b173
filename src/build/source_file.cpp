// Reading one source file whole, on POSIX.
#include "build/source_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/format.h"

namespace kob {

namespace {

Error tooLarge(const std::string& path, std::uint64_t size) {
    return Error(ErrorCode::limit, path,
                 quoteName(path) + " is " + std::to_string(size) +
                     " bytes long; an archive holds files below 2 GiB");
}

}  // namespace

// O_NONBLOCK: should the path have turned into a FIFO since it was listed, the open and the
// read fail instead of waiting for a writer.
SourceReader::SourceReader(std::string path)
    : path_(std::move(path)),
      fd_(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
    if (fd_ < 0) throw systemError("cannot open", path_, errno);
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

void readSourceFile(const std::string& path, std::uint64_t sizeHint,
                    std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (sizeHint > format::kMaxEntrySize) throw tooLarge(path, sizeHint);
    SourceReader reader(path);

    // One byte more than expected: a read that comes back short has met the end of the file,
    // so the common case takes a single read call, and a file that grew is still read whole.
    bytes.resize(static_cast<std::size_t>(sizeHint) + 1);
    std::size_t done = 0;
    while (true) {
        if (done == bytes.size()) {
            if (bytes.size() > format::kMaxEntrySize) throw tooLarge(path, bytes.size());
            bytes.resize(bytes.size() + std::max<std::size_t>(bytes.size() / 2, 4096));
        }
        const std::size_t wanted = bytes.size() - done;
        const std::size_t n = reader.read(std::span(bytes).subspan(done));
        done += n;
        if (n < wanted) break;
    }
    if (done > format::kMaxEntrySize) throw tooLarge(path, done);
    bytes.resize(done);
}

}  // namespace kob
