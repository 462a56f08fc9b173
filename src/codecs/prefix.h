// Rank-prefix codec (method digit '2').
//
// Stream: T (32-bit LE, number of code bits), (n - 1) mod 256, the rank table (n byte values,
// most frequent first, ties by ascending value), then T/8 + 1 bytes of bit stream. Rank 0 is
// the code "0"; a rank r >= 1 with k binary digits is k one-bits, a zero-bit and the k - 1 low
// bits of r, most significant first. Bits fill each stream byte from bit 0 upwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/codec_status.h"
#include "codecs/work_buffers.h"

namespace kob {

// Writes the stream for `in` into `out`, resized to its exact length (n + 6 + T/8).
// Returns inputTooLarge, leaving `out` empty, when T would reach 2^31 bits; else ok.
CodecStatus prefixEncode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

// WorkBuffers form: encodes `wb.input` into `wb.output`.
CodecStatus prefixEncode(WorkBuffers& wb);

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

// WorkBuffers form: decodes `wb.input` into `wb.output`.
CodecStatus prefixDecode(WorkBuffers& wb, std::size_t expectedLength, std::size_t maxOutput);

}  // namespace kob

namespace kob::detail {

// prefixDecode with the four-lane layer on (`lanes`) or off, for comparing the two.
CodecStatus prefixDecodeLanes(std::span<const std::uint8_t> in, std::size_t expectedLength,
                              std::vector<std::uint8_t>& out, std::size_t maxOutput, bool lanes);

}  // namespace kob::detail
