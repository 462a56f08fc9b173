// Rank-prefix codec (method digit '2').
//
// Stream: T (32-bit LE, number of code bits), (n - 1) mod 256, the rank table (n byte values,
// most frequent first, ties by ascending value), then T/8 + 1 bytes of bit stream. Rank 0 is
// the code "0"; a rank r >= 1 with k binary digits is k one-bits, a zero-bit and the k - 1 low
// bits of r, most significant first. Bits fill each stream byte from bit 0 upwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "codecs/byte_buffer.h"
#include "codecs/codec_status.h"
#include "codecs/work_buffers.h"

namespace kob {

// Writes the stream for `in` into `out`, resized to its exact length (n + 6 + T/8).
// Returns inputTooLarge, leaving `out` empty, when T would reach 2^31 bits; else ok.
CodecStatus prefixEncode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

// The same stream appended to `out`; on inputTooLarge `out` is left as it was.
CodecStatus prefixEncodeAppend(std::span<const std::uint8_t> in, ByteBuffer& out);

// WorkBuffers form: encodes `wb.input` into `wb.output`.
CodecStatus prefixEncode(WorkBuffers& wb);

// The byte values of an input that arrives in pieces, counted for PrefixStreamEncoder.
class PrefixCounts {
  public:
    void feed(std::span<const std::uint8_t> piece) noexcept;
    const std::array<std::uint64_t, 256>& counts() const noexcept { return counts_; }
    std::uint64_t total() const noexcept { return total_; }

  private:
    std::array<std::uint64_t, 256> counts_{};
    std::uint64_t total_ = 0;
};

// Codes bytes that arrive in pieces, with the table of counts made beforehand of the same
// bytes, into the stream prefixEncode gives for all of them back to back.
class PrefixStreamEncoder {
  public:
    PrefixStreamEncoder();
    ~PrefixStreamEncoder();
    PrefixStreamEncoder(PrefixStreamEncoder&&) noexcept;
    PrefixStreamEncoder& operator=(PrefixStreamEncoder&&) noexcept;

    // Takes the counts of the bytes to come; inputTooLarge as prefixEncode, else ok.
    CodecStatus start(const PrefixCounts& counts);
    // Appends to `out` the stream bytes the piece completes (the head first).
    void feed(std::span<const std::uint8_t> piece, ByteBuffer& out);
    // Appends the last stream byte.
    void finish(ByteBuffer& out);
    // Whether the bytes fed were those counted (by their values and code bits): when not, the
    // stream is not what prefixEncode would give, and may not even decode.
    bool matchedCounts() const noexcept;

  private:
    struct Table;
    std::unique_ptr<Table> table_;
    std::uint64_t acc_ = 0;
    unsigned pending_ = 0;
    std::uint64_t bits_ = 0;
    std::uint32_t seen_ = 0;
    bool headWritten_ = false;
};

// Decodes the stream `in` into `out`.
// The walk stops after T bits or at the end of the input, whichever comes first; a code cut
// off by either completes nothing. T of 0 or with its top bit set decodes to nothing.
// expectedLength == 0: the output length is the number of codes completed.
// expectedLength != 0: the output has exactly that length; when the stream completes fewer
//   codes, the tail is zero-filled; when it completes more, lengthMismatch.
// Never reads past `in`, never writes past the output, never makes `out` larger than
// `maxOutput` bytes. Errors:
//   truncated:      the input is shorter than its header (5 bytes), or than header and rank
//                   table while T > 0
//   badCode:        more than eight one-bits in a row
//   badRank:        a code names a rank at or beyond n
//   lengthMismatch: more codes than a non-zero expectedLength
//   outputLimit:    the output would exceed maxOutput
CodecStatus prefixDecode(std::span<const std::uint8_t> in, std::size_t expectedLength,
                         std::vector<std::uint8_t>& out, std::size_t maxOutput);

// Decodes at most `length` codes of the stream `in` in one walk, for a caller that knows the
// length the stream should give: `out` gets the codes completed and `completed` their number,
// which the caller compares with `length` (a stream cut short completes fewer). More codes
// than `length` are lengthMismatch; other errors as prefixDecode.
CodecStatus prefixDecodeCounted(std::span<const std::uint8_t> in, std::size_t length,
                                std::vector<std::uint8_t>& out, std::size_t& completed);

// WorkBuffers form: decodes `wb.input` into `wb.output`.
CodecStatus prefixDecode(WorkBuffers& wb, std::size_t expectedLength, std::size_t maxOutput);
// WorkBuffers form of prefixDecodeCounted: decodes `wb.input` into `wb.output`.
CodecStatus prefixDecodeCounted(WorkBuffers& wb, std::size_t length, std::size_t& completed);

// The status that decoding `in` gives, and the codes it completes (0 unless ok), found by a
// walk that writes nothing: with `length` 0, as prefixDecode(in, 0, out, maxOutput) counts
// them; otherwise as prefixDecodeCounted(in, length, out, completed), which is also bounded by
// `maxOutput`. A check of a stream whose bytes are not wanted.
CodecStatus prefixCheck(std::span<const std::uint8_t> in, std::size_t length, std::size_t maxOutput,
                        std::size_t& completed);

}  // namespace kob

namespace kob::detail {

// prefixDecode with the four-lane layer on (`lanes`) or off, for comparing the two.
CodecStatus prefixDecodeLanes(std::span<const std::uint8_t> in, std::size_t expectedLength,
                              std::vector<std::uint8_t>& out, std::size_t maxOutput, bool lanes);

}  // namespace kob::detail
