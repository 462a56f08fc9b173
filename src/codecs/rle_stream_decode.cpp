// Run-length decoding as a state machine over packets that may be split anywhere.
//
// A packet that passes the limit is refused when it is complete, as rleDecode refuses it:
// a literal packet cut off by the end of the stream is "truncated" even when it would also
// have passed the limit. Its bytes are held back from the sink meanwhile.
#include <algorithm>

#include "codecs/stream_decoder.h"

namespace kob {

RleStreamDecoder::RleStreamDecoder(ByteSink& sink, std::size_t expectedLength,
                                   std::size_t maxOutput)
    : StreamDecoder(sink),
      limit_(expectedLength != 0 ? expectedLength : maxOutput),
      overLimit_(expectedLength != 0 ? CodecStatus::lengthMismatch : CodecStatus::outputLimit),
      counting_(expectedLength == 0) {
    if (expectedLength > maxOutput) status_ = CodecStatus::outputLimit;
}

CodecStatus RleStreamDecoder::feed(std::span<const std::uint8_t> piece) {
    if (status_ != CodecStatus::ok) return status_;
    const std::uint8_t* p = piece.data();
    const std::uint8_t* const end = p + piece.size();
    while (p < end) {
        switch (need_) {
            case Need::first:
                count_ = *p++;
                need_ = count_ != 0 ? Need::runValue : Need::literalCount;
                break;
            case Need::runValue:
                need_ = Need::first;
                if (limit_ - produced_ < count_) return status_ = overLimit_;
                fill(*p++, count_);
                break;
            case Need::literalCount:
                count_ = *p++;
                literalOver_ = limit_ - produced_ < count_;
                need_ = count_ != 0 ? Need::literalBytes : Need::first;
                break;
            case Need::literalBytes: {
                const auto n = static_cast<std::uint8_t>(std::min<std::ptrdiff_t>(count_, end - p));
                if (!literalOver_) copy(p, n);
                p += n;
                count_ = static_cast<std::uint8_t>(count_ - n);
                if (count_ == 0) {
                    need_ = Need::first;
                    if (literalOver_) return status_ = overLimit_;
                }
                break;
            }
        }
    }
    return CodecStatus::ok;
}

CodecStatus RleStreamDecoder::finish() {
    if (status_ != CodecStatus::ok) return status_;
    if (need_ != Need::first) return status_ = CodecStatus::truncated;
    if (!counting_ && produced_ != limit_) return status_ = CodecStatus::lengthMismatch;
    flush();
    return CodecStatus::ok;
}

}  // namespace kob
