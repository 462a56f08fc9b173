// StreamDecoder's output buffer: bytes gather in one sink piece and leave when it is full.
#include "codecs/stream_decoder.h"

#include <algorithm>

namespace kob {

void StreamDecoder::fill(std::uint8_t value, std::size_t count) {
    produced_ += count;
    while (count > 0) {
        const std::size_t n = std::min(count, kSinkPieceSize - buffer_.size());
        buffer_.insert(buffer_.end(), n, value);
        count -= n;
        if (buffer_.size() == kSinkPieceSize) flush();
    }
}

void StreamDecoder::copy(const std::uint8_t* bytes, std::size_t count) {
    produced_ += count;
    while (count > 0) {
        const std::size_t n = std::min(count, kSinkPieceSize - buffer_.size());
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        bytes += n;
        count -= n;
        if (buffer_.size() == kSinkPieceSize) flush();
    }
}

void StreamDecoder::flush() {
    if (buffer_.empty()) return;
    sink_.write(buffer_);
    buffer_.clear();
}

}  // namespace kob
