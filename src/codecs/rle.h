// Run-length codec (method digit '1').
//
// Stream: a sequence of packets with no header or terminator.
//   run packet:     c (1..255), v        -> c copies of v
//   literal packet: 0, L (1..255), L bytes -> those bytes
// Every stretch of two or more equal bytes is coded as a run; the bytes between runs are
// coded as literal packets. Counts never exceed 255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/codec_status.h"
#include "codecs/work_buffers.h"

namespace kob {

namespace detail {
// Where a run-length size count stands after the bytes fed so far.
struct RleSizeState {
    std::uint64_t previousEqual = 0;
    std::uint64_t previousInRun = 1;  // so that a literal byte at 0 starts a stretch
    std::size_t lastStart = 0;
    std::size_t literalBytes = 0;
    std::size_t stretches = 0;
    std::size_t extraPackets = 0;
    std::size_t position = 0;  // bytes fed
    std::uint8_t pending = 0;  // the last byte fed, whose neighbour is not known yet
};
}  // namespace detail

// Counts the length of the run-length stream of bytes that arrive in pieces: the same figure
// rleEncodedSize gives for all the pieces back to back.
class RleSizeCounter {
  public:
    void feed(std::span<const std::uint8_t> piece) noexcept;
    // The stream's length; call once, after the last piece.
    std::size_t finish() noexcept;

  private:
    detail::RleSizeState state_;
};

// Exact length of the stream rleEncode would produce for `in`. Allocates nothing.
std::size_t rleEncodedSize(std::span<const std::uint8_t> in) noexcept;

// Writes the stream for `in` into `out`, resized to the stream's exact length (0 for an
// empty input). `in` and `out` must not overlap.
void rleEncode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

// Writes the stream for `in` into `out`, which must hold exactly `encodedSize` bytes, the
// value rleEncodedSize gives for `in` (a caller that has it already saves that pass).
void rleEncodeInto(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) noexcept;

// The most bytes rleEncodeInto or RleStreamEncoder::feed may touch for `inputSize` bytes.
std::size_t rleEncodedBound(std::size_t inputSize) noexcept;

// Codes bytes that arrive in pieces into the same stream rleEncode gives for all of them back
// to back. Holds back at most 256 bytes between pieces.
class RleStreamEncoder {
  public:
    // Appends to `out` the packets that the bytes so far settle.
    void feed(std::span<const std::uint8_t> piece, ByteBuffer& out);
    // Appends the rest of the stream; the encoder is then ready for a new one.
    void finish(ByteBuffer& out);
    // Drops what a stream left unfinished (one given up on), keeping the room for the next.
    void reset() noexcept { carry_.clear(); }

  private:
    ByteBuffer carry_;
};

// WorkBuffers form: encodes `wb.input` into `wb.output`; leaves `wb.input` untouched.
void rleEncode(WorkBuffers& wb);

// Decodes the stream `in` into `out`.
// expectedLength == 0: the output length is the sum of the packet counts.
// expectedLength != 0: the stream must decode to exactly that many bytes.
// Never reads past `in`, never writes past the output, and never makes `out` larger than
// `maxOutput` bytes. On any status but ok, `out` holds no meaningful data.
//   truncated:      the last packet runs past the end of the input
//   lengthMismatch: the packets decode to another length than expectedLength
//   outputLimit:    the output would exceed maxOutput
CodecStatus rleDecode(std::span<const std::uint8_t> in, std::size_t expectedLength,
                      std::vector<std::uint8_t>& out, std::size_t maxOutput);

// WorkBuffers form: decodes `wb.input` into `wb.output`.
CodecStatus rleDecode(WorkBuffers& wb, std::size_t expectedLength, std::size_t maxOutput);

// The status rleDecode gives for the same arguments, and the length of the output it would
// make (0 unless ok), found without making it: a check of a stream whose bytes are not wanted.
CodecStatus rleCheck(std::span<const std::uint8_t> in, std::size_t expectedLength,
                     std::size_t maxOutput, std::size_t& length);

}  // namespace kob
