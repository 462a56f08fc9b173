// LazyFileSink on POSIX: write until every byte is taken, retrying interrupted calls.
#include "cli/file_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/entry_path.h"

namespace kob::cli {

namespace {

WriteFailure writeFailure(const std::string& shown, int errnum) {
    char buffer[256];
    return {"cannot write " + quoteName(shown) + ": " + strerror_r(errnum, buffer, sizeof buffer)};
}

}  // namespace

LazyFileSink::LazyFileSink(std::function<int()> open, std::string shown)
    : open_(std::move(open)), shown_(std::move(shown)) {}

LazyFileSink::~LazyFileSink() {
    if (fd_ >= 0) ::close(fd_);
}

void LazyFileSink::openNow() {
    fd_ = open_();
    opened_ = true;
}

void LazyFileSink::write(std::span<const std::uint8_t> bytes) {
    if (!opened_) openNow();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw writeFailure(shown_, errno);
        done += static_cast<std::size_t>(n);
    }
    written_ += bytes.size();
}

void LazyFileSink::close() {
    if (!opened_) openNow();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw writeFailure(shown_, errno);
}

}  // namespace kob::cli
