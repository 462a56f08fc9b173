// Run-length decoder: sizes the output (from the caller or a counting pass), then expands.
#include <cstring>

#include "codecs/rle.h"

namespace kob {
namespace {

// Space that lets a packet be copied or filled in whole 32-byte steps: 255 rounded up.
constexpr std::ptrdiff_t kSlack = 256;

template <class Vec>
CodecStatus fail(Vec& out, CodecStatus status) {
    out.clear();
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

// Expands the stream into [o, outEnd), which it must fill exactly.
CodecStatus expand(const std::uint8_t* p, const std::uint8_t* const end, std::uint8_t* o,
                   std::uint8_t* const outEnd) {
    while (p < end) {
        if (end - p < 2) return CodecStatus::truncated;
        const std::uint8_t count = p[0];
        if (count != 0) {
            if (outEnd - o < count) return CodecStatus::lengthMismatch;
            const std::uint8_t value = p[1];
            if (outEnd - o >= kSlack) {
                // Fixed-size fills compile to a few vector stores; any excess lands where the
                // following packets write anyway, or is counted as a mismatch first.
                for (int done = 0; done < count; done += 32) std::memset(o + done, value, 32);
            } else {
                std::memset(o, value, count);
            }
            o += count;
            p += 2;
        } else {
            const std::uint8_t length = p[1];
            p += 2;
            if (end - p < length) return CodecStatus::truncated;
            if (outEnd - o < length) return CodecStatus::lengthMismatch;
            if (outEnd - o >= kSlack && end - p >= kSlack) {
                for (int done = 0; done < length; done += 32) std::memcpy(o + done, p + done, 32);
            } else if (length != 0) {
                // An empty literal packet may meet an empty output, whose pointer is null.
                std::memcpy(o, p, length);
            }
            o += length;
            p += length;
        }
    }
    return o == outEnd ? CodecStatus::ok : CodecStatus::lengthMismatch;
}

template <class Vec>
CodecStatus decode(std::span<const std::uint8_t> in, std::size_t expectedLength, Vec& out,
                   std::size_t maxOutput) {
    const std::uint8_t* const begin = in.data();
    const std::uint8_t* const end = begin + in.size();
    std::size_t length = expectedLength;
    if (length == 0) {
        const CodecStatus counted = countOutput(begin, end, maxOutput, length);
        if (counted != CodecStatus::ok) return fail(out, counted);
    } else if (length > maxOutput) {
        return fail(out, CodecStatus::outputLimit);
    }
    out.resize(length);
    const CodecStatus status = expand(begin, end, out.data(), out.data() + length);
    if (status != CodecStatus::ok) return fail(out, status);
    return CodecStatus::ok;
}

}  // namespace

CodecStatus rleDecode(std::span<const std::uint8_t> in, std::size_t expectedLength,
                      std::vector<std::uint8_t>& out, std::size_t maxOutput) {
    return decode(in, expectedLength, out, maxOutput);
}

CodecStatus rleDecode(WorkBuffers& wb, std::size_t expectedLength, std::size_t maxOutput) {
    return decode(wb.input, expectedLength, wb.output, maxOutput);
}

}  // namespace kob
