// StreamDecoder's output buffer: bytes gather in one sink piece and leave when it is full.
#include "codecs/stream_decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kob {

void StreamDecoder::fill(std::uint8_t value, std::size_t count) {
    produced_ += count;
    while (count > 0) {
        const std::size_t n = std::min(count, kSinkPieceSize - used_);
        std::memset(buffer_.get() + used_, value, n);
        used_ += n;
        count -= n;
        if (used_ == kSinkPieceSize) flush();
    }
}

void StreamDecoder::copy(const std::uint8_t* bytes, std::size_t count) {
    produced_ += count;
    while (count > 0) {
        const std::size_t n = std::min(count, kSinkPieceSize - used_);
        std::memcpy(buffer_.get() + used_, bytes, n);
        used_ += n;
        bytes += n;
        count -= n;
        if (used_ == kSinkPieceSize) flush();
    }
}

void StreamDecoder::flush() {
    if (used_ == 0) return;
    // Emptied first: should the sink throw, the decoder is unusable anyway.
    const std::size_t n = std::exchange(used_, 0);
    sink_.write(std::span<const std::uint8_t>(buffer_.get(), n));
}

}  // namespace kob
