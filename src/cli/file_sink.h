// LazyFileSink: decoded bytes written to a file that is created only when the first bytes
// arrive (or at close, for an empty entry), so that an entry refused before its first byte
// leaves no file behind and replaces none.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "codecs/byte_sink.h"

namespace kob::cli {

// Why a file could not be created or written, as a message that names it.
struct WriteFailure {
    std::string cause;
};

class LazyFileSink final : public ByteSink {
  public:
    // `open` creates the file and returns its descriptor, or throws WriteFailure. `shown` is
    // the file's path as messages name it.
    LazyFileSink(std::function<int()> open, std::string shown);
    ~LazyFileSink();  // closes the file if still open
    LazyFileSink(const LazyFileSink&) = delete;
    LazyFileSink& operator=(const LazyFileSink&) = delete;

    // Throws WriteFailure.
    void write(std::span<const std::uint8_t> bytes) override;
    // Creates the file if nothing was written, and closes it. Throws WriteFailure.
    void close();

    bool opened() const noexcept { return opened_; }
    std::uint64_t written() const noexcept { return written_; }

  private:
    void openNow();

    std::function<int()> open_;
    std::string shown_;
    int fd_ = -1;
    bool opened_ = false;
    std::uint64_t written_ = 0;
};

}  // namespace kob::cli
