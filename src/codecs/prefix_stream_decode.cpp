// Rank-prefix decoding as a state machine: header, rank table, then codes read from a window
// of buffered bits. A code is decided only once the window holds all the bits it can take
// (16), or all the bits that T still allows, or the stream has ended; so codes cut off by T
// or by the end of the input complete nothing, exactly as in the whole-stream walk.
#include <algorithm>
#include <bit>

#include "codecs/byte_order.h"
#include "codecs/stream_decoder.h"

namespace kob {

namespace {

constexpr std::uint32_t kTopBit = 0x80000000u;
constexpr std::size_t kHeaderSize = 5;
constexpr unsigned kMaxOnes = 8;
constexpr unsigned kLongestCode = 16;
constexpr std::uint16_t kNoValue = 0x100;
// The window takes whole bytes while it has room for one more.
constexpr unsigned kWindowRefill = 56;

}  // namespace

PrefixStreamDecoder::PrefixStreamDecoder(ByteSink& sink, std::size_t expectedLength,
                                         std::size_t maxOutput)
    : StreamDecoder(sink),
      expected_(expectedLength),
      maxOutput_(maxOutput),
      capacity_(expectedLength != 0 ? expectedLength : maxOutput),
      overflow_(expectedLength != 0 ? CodecStatus::lengthMismatch : CodecStatus::outputLimit) {
    values_.fill(kNoValue);
}

// The header and rank table are complete: the one check prefixDecode makes at that point.
CodecStatus PrefixStreamDecoder::startBits() {
    if (expected_ > maxOutput_) return status_ = CodecStatus::outputLimit;
    return CodecStatus::ok;
}

CodecStatus PrefixStreamDecoder::feed(std::span<const std::uint8_t> piece) {
    if (status_ != CodecStatus::ok) return status_;
    std::size_t i = 0;
    while (i < piece.size()) {
        switch (phase_) {
            case Phase::header:
                header_[headerBytes_++] = piece[i++];
                if (headerBytes_ == kHeaderSize) {
                    totalBits_ = detail::load32le(header_.data());
                    tableLength_ = std::size_t{header_[4]} + 1;
                    // T of 0 or with its top bit set leaves nothing to decode, and the rank
                    // table unread.
                    const bool decodes = totalBits_ != 0 && (totalBits_ & kTopBit) == 0;
                    phase_ = decodes ? Phase::table : Phase::done;
                    if (!decodes && startBits() != CodecStatus::ok) return status_;
                }
                break;
            case Phase::table: {
                const std::size_t n =
                    std::min(piece.size() - i, kHeaderSize + tableLength_ - headerBytes_);
                std::copy_n(piece.data() + i, n, header_.data() + headerBytes_);
                headerBytes_ += n;
                i += n;
                if (headerBytes_ == kHeaderSize + tableLength_) {
                    for (unsigned slot = 0; slot < 256; ++slot) {
                        // A slot is 2^(k-1) plus the k - 1 index bits, first-sent bit lowest.
                        unsigned rank = 0;
                        if (slot != 0) {
                            const auto indexBits = static_cast<unsigned>(std::bit_width(slot)) - 1;
                            rank = 1;
                            for (unsigned j = 0; j < indexBits; ++j)
                                rank = rank << 1 | ((slot >> j) & 1u);
                        }
                        if (rank < tableLength_) values_[slot] = header_[kHeaderSize + rank];
                    }
                    phase_ = Phase::bits;
                    if (startBits() != CodecStatus::ok) return status_;
                }
                break;
            }
            case Phase::bits:
                if (piece.size() - i >= 8 && windowBits_ <= kWindowRefill) {
                    // As many whole bytes as the window has room for, from one load.
                    const unsigned bytes = (64 - windowBits_) / 8;
                    const unsigned bits = 8 * bytes;
                    const std::uint64_t loaded = detail::load64le(piece.data() + i);
                    window_ |= (bits == 64 ? loaded : loaded & ((std::uint64_t{1} << bits) - 1))
                               << windowBits_;
                    windowBits_ += bits;
                    i += bytes;
                }
                while (i < piece.size() && windowBits_ <= kWindowRefill) {
                    window_ |= std::uint64_t{piece[i++]} << windowBits_;
                    windowBits_ += 8;
                }
                if (drain(false) != CodecStatus::ok) return status_;
                break;
            case Phase::done:
                i = piece.size();
                break;
        }
    }
    return CodecStatus::ok;
}

CodecStatus PrefixStreamDecoder::drain(bool atEnd) {
    while (phase_ == Phase::bits) {
        const std::uint64_t remaining = totalBits_ - bitsRead_;
        if (!atEnd && windowBits_ < kLongestCode && windowBits_ < remaining) break;
        const std::uint64_t limit =
            atEnd ? std::min<std::uint64_t>(remaining, windowBits_) : remaining;
        // Bits above windowBits_ are zero, as the whole-stream walk reads beyond the input.
        const auto k = static_cast<unsigned>(std::countr_one(window_));
        const bool bad = k > kMaxOnes;
        const unsigned length = bad ? kMaxOnes + 1 : (k == 0 ? 1 : 2 * k);
        if (length > limit) {
            phase_ = Phase::done;  // a cut-off code completes nothing, and ends the walk
            break;
        }
        if (bad) return status_ = CodecStatus::badCode;
        const unsigned base = (1u << k) >> 1;
        const auto index = static_cast<unsigned>(window_ >> (k + 1)) & (base - (base != 0));
        const std::uint16_t value = values_[base | index];
        if (value == kNoValue) return status_ = CodecStatus::badRank;
        if (produced_ == capacity_) return status_ = overflow_;
        put(static_cast<std::uint8_t>(value));
        window_ >>= length;
        windowBits_ -= length;
        bitsRead_ += length;
    }
    return CodecStatus::ok;
}

CodecStatus PrefixStreamDecoder::finish() {
    if (status_ != CodecStatus::ok) return status_;
    if (phase_ == Phase::header || phase_ == Phase::table) {
        return status_ = CodecStatus::truncated;
    }
    if (drain(true) != CodecStatus::ok) return status_;
    // A stream with fewer codes than the caller expects leaves a zero tail.
    if (expected_ > produced_) fill(0, static_cast<std::size_t>(expected_ - produced_));
    flush();
    return CodecStatus::ok;
}

}  // namespace kob
