// Run-length encoder: a size pass and a write pass over the same stretches, no scratch memory.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/byte_order.h"
#include "codecs/rle.h"

namespace kob {

using detail::load64le;

namespace {

constexpr std::size_t kMaxCount = 255;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Index of the first zero byte of `x` (in memory order), which must have one. Borrows only
// travel upwards, so the lowest flagged byte is always a true zero.
inline std::size_t firstZeroByte(std::uint64_t x) noexcept {
    return static_cast<std::size_t>(std::countr_zero((x - kOnes) & ~x & kHighs)) / 8;
}

inline bool hasZeroByte(std::uint64_t x) noexcept {
    return ((x - kOnes) & ~x & kHighs) != 0;
}

// First j >= from with b[j] == b[j + 1], or n when no two neighbours from `from` on are equal.
// Text and random data spend nearly all their time here, so it tests 16 neighbours a step.
std::size_t findEqualPair(const std::uint8_t* b, std::size_t from, std::size_t n) noexcept {
    std::size_t j = from;
    while (j + 17 <= n) {
        const std::uint64_t x0 = load64le(b + j) ^ load64le(b + j + 1);
        const std::uint64_t x1 = load64le(b + j + 8) ^ load64le(b + j + 9);
        if (hasZeroByte(x0)) return j + firstZeroByte(x0);
        if (hasZeroByte(x1)) return j + 8 + firstZeroByte(x1);
        j += 16;
    }
    for (; j + 1 < n; ++j) {
        if (b[j] == b[j + 1]) return j;
    }
    return n;
}

// End (exclusive) of the stretch of bytes equal to `v` that continues at index k.
std::size_t runEnd(const std::uint8_t* b, std::size_t k, std::size_t n, std::uint8_t v) noexcept {
    const std::uint64_t pattern = kOnes * v;
    while (k + 8 <= n) {
        const std::uint64_t x = load64le(b + k) ^ pattern;
        if (x != 0) return k + static_cast<std::size_t>(std::countr_zero(x)) / 8;
        k += 8;
    }
    while (k < n && b[k] == v) ++k;
    return k;
}

inline std::size_t packetCount(std::size_t length) noexcept {
    return (length + kMaxCount - 1) / kMaxCount;
}

// Walks the input as alternating literal stretches and maximal runs of two or more equal
// bytes, in input order. Both passes go through here, so they cannot disagree on a stretch.
template <class OnLiteral, class OnRun>
inline void walkStretches(const std::uint8_t* b, std::size_t n, OnLiteral&& onLiteral,
                          OnRun&& onRun) {
    std::size_t cursor = 0;
    while (cursor < n) {
        const std::size_t first = findEqualPair(b, cursor, n);
        if (first > cursor) onLiteral(cursor, first - cursor);
        if (first >= n) break;
        const std::size_t end = runEnd(b, first + 2, n, b[first]);
        onRun(b[first], end - first);
        cursor = end;
    }
}

}  // namespace

std::size_t rleEncodedSize(std::span<const std::uint8_t> in) noexcept {
    std::size_t total = 0;
    walkStretches(
        in.data(), in.size(),
        [&](std::size_t, std::size_t length) { total += length + 2 * packetCount(length); },
        [&](std::uint8_t, std::size_t length) { total += 2 * packetCount(length); });
    return total;
}

void rleEncode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    out.resize(rleEncodedSize(in));
    const std::uint8_t* const src = in.data();
    const std::uint8_t* const srcEnd = src + in.size();
    std::uint8_t* o = out.data();
    std::uint8_t* const outEnd = o + out.size();

    walkStretches(
        src, in.size(),
        [&](std::size_t start, std::size_t length) {
            const std::uint8_t* p = src + start;
            while (length >= kMaxCount) {
                o[0] = 0;
                o[1] = kMaxCount;
                std::memcpy(o + 2, p, kMaxCount);
                o += kMaxCount + 2;
                p += kMaxCount;
                length -= kMaxCount;
            }
            if (length == 0) return;
            o[0] = 0;
            o[1] = static_cast<std::uint8_t>(length);
            // Short literals are the common case in text; one fixed 32-byte copy is much
            // cheaper than a sized one, and the bytes it writes past the packet are written
            // again by the packets that follow.
            if (length <= 32 && srcEnd - p >= 32 && outEnd - (o + 2) >= 32) {
                std::memcpy(o + 2, p, 32);
            } else {
                std::memcpy(o + 2, p, length);
            }
            o += length + 2;
        },
        [&](std::uint8_t value, std::size_t length) {
            for (; length >= kMaxCount; length -= kMaxCount) {
                o[0] = kMaxCount;
                o[1] = value;
                o += 2;
            }
            if (length == 0) return;
            o[0] = static_cast<std::uint8_t>(length);
            o[1] = value;
            o += 2;
        });
}

void rleEncode(WorkBuffers& wb) {
    rleEncode(wb.input, wb.output);
}

}  // namespace kob
