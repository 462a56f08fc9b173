// Undoing a method string: from an entry's payload back to its source bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/payload_steps.h"
#include "codecs/work_buffers.h"

namespace kob {

// Undoes `methodString` over `bytes`, which hold an entry's payload and, on success, its
// source bytes: the characters from the first to the last, '1' run-length, '2' rank-prefix,
// any other character nothing; exactly "0" leaves the bytes as they are. `originalSize`
// (versions 2 and 3) is the length the result must have. No step produces more than `maxSize`
// bytes, nor more than an encoder could have made from a source of `originalSize` bytes.
// Returns why the payload does not decode (empty when it does); `bytes` hold no meaningful
// data then.
std::string decodePayload(std::vector<std::uint8_t>& bytes, std::string_view methodString,
                          std::optional<std::uint32_t> originalSize, std::size_t maxSize);
// The same over `wb.input`, which holds the payload and, on success, the source bytes, under
// the plan the caller made of the method string (planPayload), so that a reader that plans an
// entry to choose how to read it plans it once. The buffers are reused from one entry to the
// next, and nothing is zero-filled.
std::string decodePayload(WorkBuffers& wb, const PayloadPlan& plan);
// Why `payload` does not decode under `plan`, exactly as decodePayload finds it, for a caller
// that does not want the bytes: the last step is walked without making its output, which for
// an entry of one step (every one a version 3 archive holds) is the whole decoding, and needs
// no copy of the payload. The steps before the last decode through `wb`, whose input
// `payload` may be; `wb` holds no meaningful data afterwards.
std::string checkPayload(std::span<const std::uint8_t> payload, WorkBuffers& wb,
                         const PayloadPlan& plan);

}  // namespace kob
