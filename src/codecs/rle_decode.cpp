// Run-length decoder: sizes the output (from the caller or a counting pass), then expands.
#include <cstring>

#include "codecs/rle.h"

namespace kob {
namespace {

// Space that lets a packet be copied or filled in whole 32-byte steps: 255 rounded up.
constexpr std::ptrdiff_t kSlack = 256;

template <class Vec>
CodecStatus fail(Vec* out, CodecStatus status) {
    if (out != nullptr) out->clear();
    return status;
}

// Sum of the packet counts, or the reason the stream cannot be decoded within `limit`.
CodecStatus countOutput(const std::uint8_t* p, const std::uint8_t* end, std::size_t limit,
                        std::size_t& total) {
    total = 0;
    while (p < end) {
        if (end - p < 2) return CodecStatus::truncated;
        if (p[0] != 0) {
            total += p[0];
            p += 2;
        } else {
            const std::uint8_t count = p[1];
            if (end - p - 2 < count) return CodecStatus::truncated;
            total += count;
            p += 2 + count;
        }
        if (total > limit) return CodecStatus::outputLimit;
    }
    return CodecStatus::ok;
}

// Expands the stream into `o`, which it must fill with exactly `length` bytes. Without
// `Write` it only walks the packets: the status and length that expanding would give.
template <bool Write>
CodecStatus expand(const std::uint8_t* p, const std::uint8_t* const end, std::uint8_t* o,
                   std::size_t length) {
    std::size_t left = length;  // bytes still to fill
    while (p < end) {
        if (end - p < 2) return CodecStatus::truncated;
        const std::uint8_t count = p[0];
        if (count != 0) {
            if (left < count) return CodecStatus::lengthMismatch;
            if constexpr (Write) {
                const std::uint8_t value = p[1];
                if (left >= kSlack) {
                    // Fixed-size fills compile to a few vector stores; any excess lands where
                    // the following packets write anyway, or is counted as a mismatch first.
                    for (int done = 0; done < count; done += 32) std::memset(o + done, value, 32);
                } else {
                    std::memset(o, value, count);
                }
                o += count;
            }
            left -= count;
            p += 2;
        } else {
            const std::uint8_t literal = p[1];
            p += 2;
            if (end - p < literal) return CodecStatus::truncated;
            if (left < literal) return CodecStatus::lengthMismatch;
            if constexpr (Write) {
                if (left >= kSlack && end - p >= kSlack) {
                    for (int done = 0; done < literal; done += 32)
                        std::memcpy(o + done, p + done, 32);
                } else if (literal != 0) {
                    // An empty literal packet may meet an empty output, whose pointer is null.
                    std::memcpy(o, p, literal);
                }
                o += literal;
            }
            left -= literal;
            p += literal;
        }
    }
    return left == 0 ? CodecStatus::ok : CodecStatus::lengthMismatch;
}

// Without `out` nothing is written: the same statuses, and `produced` gets the length the
// output would have.
template <class Vec>
CodecStatus decode(std::span<const std::uint8_t> in, std::size_t expectedLength, Vec* out,
                   std::size_t maxOutput, std::size_t& produced) {
    const std::uint8_t* const begin = in.data();
    const std::uint8_t* const end = begin + in.size();
    produced = 0;
    std::size_t length = expectedLength;
    if (length == 0) {
        const CodecStatus counted = countOutput(begin, end, maxOutput, length);
        if (counted != CodecStatus::ok) return fail(out, counted);
    } else if (length > maxOutput) {
        return fail(out, CodecStatus::outputLimit);
    }
    CodecStatus status = CodecStatus::ok;
    if (out != nullptr) {
        out->resize(length);
        status = expand<true>(begin, end, out->data(), length);
    } else if (expectedLength != 0) {
        // A counted stream expands to what it counted; a given length needs the walk.
        status = expand<false>(begin, end, nullptr, length);
    }
    if (status != CodecStatus::ok) return fail(out, status);
    produced = length;
    return CodecStatus::ok;
}

}  // namespace

CodecStatus rleDecode(std::span<const std::uint8_t> in, std::size_t expectedLength,
                      std::vector<std::uint8_t>& out, std::size_t maxOutput) {
    std::size_t produced = 0;
    return decode(in, expectedLength, &out, maxOutput, produced);
}

CodecStatus rleDecode(WorkBuffers& wb, std::size_t expectedLength, std::size_t maxOutput) {
    std::size_t produced = 0;
    return decode(wb.input, expectedLength, &wb.output, maxOutput, produced);
}

CodecStatus rleCheck(std::span<const std::uint8_t> in, std::size_t expectedLength,
                     std::size_t maxOutput, std::size_t& length) {
    return decode<ByteBuffer>(in, expectedLength, nullptr, maxOutput, length);
}

}  // namespace kob
