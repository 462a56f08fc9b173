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

// Exact length of the stream rleEncode would produce for `in`. Allocates nothing.
std::size_t rleEncodedSize(std::span<const std::uint8_t> in) noexcept;

// Writes the stream for `in` into `out`, resized to the stream's exact length (0 for an
// empty input). `in` and `out` must not overlap.
void rleEncode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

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

}  // namespace kob
