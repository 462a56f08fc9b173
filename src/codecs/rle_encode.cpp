// Run-length encoder: a size pass over bit masks of equal neighbours, then a write pass that
// walks the stretches; no scratch memory.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/byte_match.h"
#include "codecs/byte_order.h"
#include "codecs/rle.h"

namespace kob {

using detail::load64le;

namespace {

constexpr std::size_t kMaxCount = 255;
// First j >= from with b[j] == b[j + 1], or n when no two neighbours from `from` on are equal.
// Text and random data spend most of the write pass here, so it tests 32 neighbours a step.
std::size_t findEqualPair(const std::uint8_t* b, std::size_t from, std::size_t n) noexcept {
    std::size_t j = from;
    while (j + 33 <= n) {
        const std::uint32_t low = detail::equalNeighbours16(b + j);
        const std::uint32_t high = detail::equalNeighbours16(b + j + 16);
        if ((low | high) != 0)
            return j + static_cast<std::size_t>(std::countr_zero(low | high << 16));
        j += 32;
    }
    for (; j + 1 < n; ++j) {
        if (b[j] == b[j + 1]) return j;
    }
    return n;
}

// End (exclusive) of the stretch of bytes equal to `v` that continues at index k.
std::size_t runEnd(const std::uint8_t* b, std::size_t k, std::size_t n, std::uint8_t v) noexcept {
    while (k + 16 <= n) {
        const std::uint32_t other = ~detail::matches16(b + k, v) & 0xFFFF;
        if (other != 0) return k + static_cast<std::size_t>(std::countr_zero(other));
        k += 16;
    }
    while (k < n && b[k] == v) ++k;
    return k;
}

// Walks the input as literal stretches and maximal runs of two or more equal bytes, in input
// order.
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

// The size pass, without a branch per stretch: a stream is its literal bytes plus two bytes
// per packet, and a stretch of L bytes takes ceil(L / 255) packets. Stretches are found as
// bit masks, 64 positions at a time: bit i of `equal` says b[i] == b[i + 1]; byte i lies in
// a run when it equals a neighbour; a run starts where a byte equals its next but not its
// previous, a literal stretch where a byte outside runs follows one inside (or starts the
// input). Only stretches longer than 255 bytes need their lengths, and only the first and
// last start of each block can end or begin one. Blocks may have any length up to 64, so the
// count can go on across pieces of the input.
using detail::RleSizeState;

[[gnu::always_inline]] inline void closeStretch(RleSizeState& s, std::size_t end) noexcept {
    const std::size_t length = end - s.lastStart;
    if (length > kMaxCount) s.extraPackets += (length - 1) / kMaxCount;
}

[[gnu::always_inline]] inline void addBlock(RleSizeState& s, std::uint64_t equal, unsigned count,
                                            std::size_t base) noexcept {
    const std::uint64_t valid = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    equal &= valid;
    const std::uint64_t equalBefore = equal << 1 | s.previousEqual;
    const std::uint64_t inRun = (equal | equalBefore) & valid;
    const std::uint64_t inRunBefore = inRun << 1 | s.previousInRun;
    const std::uint64_t starts = (equal & ~equalBefore) | (~inRun & inRunBefore & valid);
    s.literalBytes += static_cast<std::size_t>(std::popcount(~inRun & valid));
    s.stretches += static_cast<std::size_t>(std::popcount(starts));
    if (starts != 0) {
        closeStretch(s, base + static_cast<std::size_t>(std::countr_zero(starts)));
        s.lastStart = base + 63 - static_cast<std::size_t>(std::countl_zero(starts));
    }
    s.previousEqual = (equal >> (count - 1)) & 1;
    s.previousInRun = (inRun >> (count - 1)) & 1;
}

// Every byte of `piece` but the last gets its bit here; the last waits for its neighbour in
// the next piece (or for the end).
[[gnu::always_inline]] inline void feedBody(RleSizeState& s,
                                            std::span<const std::uint8_t> piece) noexcept {
    const std::uint8_t* const b = piece.data();
    const std::size_t n = piece.size();
    if (n == 0) return;
    if (s.position > 0) addBlock(s, std::uint64_t{s.pending == b[0]}, 1, s.position - 1);
    std::size_t i = 0;
    for (; i + 65 <= n; i += 64) {
        addBlock(s, detail::equalNeighbours64(b + i), 64, s.position + i);
    }
    for (; i + 1 < n; i += 64) {
        const auto count = static_cast<unsigned>(std::min<std::size_t>(64, n - 1 - i));
        std::uint64_t equal = 0;
        for (unsigned j = 0; j < count; ++j) {
            equal |= std::uint64_t{b[i + j] == b[i + j + 1]} << j;
        }
        addBlock(s, equal, count, s.position + i);
    }
    s.pending = b[n - 1];
    s.position += n;
}

void feedPlain(RleSizeState& s, std::span<const std::uint8_t> piece) noexcept {
    feedBody(s, piece);
}

// The counts above are most of the size pass; without this the build (which must run on any
// x86-64) calls a library routine for every popcount.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KOB_POPCNT_DISPATCH 1
[[gnu::target("popcnt")]] void feedPopcnt(RleSizeState& s,
                                          std::span<const std::uint8_t> piece) noexcept {
    feedBody(s, piece);
}

bool hasPopcnt() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("popcnt") != 0;
    }();
    return has;
}
#endif

}  // namespace

void RleSizeCounter::feed(std::span<const std::uint8_t> piece) noexcept {
#ifdef KOB_POPCNT_DISPATCH
    if (hasPopcnt()) {
        feedPopcnt(state_, piece);
        return;
    }
#endif
    feedPlain(state_, piece);
}

std::size_t RleSizeCounter::finish() noexcept {
    RleSizeState& s = state_;
    // The last byte has no neighbour after it.
    if (s.position > 0) addBlock(s, 0, 1, s.position - 1);
    closeStretch(s, s.position);
    return s.literalBytes + 2 * (s.stretches + s.extraPackets);
}

std::size_t rleEncodedSize(std::span<const std::uint8_t> in) noexcept {
    RleSizeCounter counter;
    counter.feed(in);
    return counter.finish();
}

namespace {

// Writes the packets of one stretch; `o` moves past them. `srcEnd` and `outEnd` bound the
// fixed-size copy of a short literal.
struct PacketWriter {
    std::uint8_t* o;
    const std::uint8_t* srcEnd;
    std::uint8_t* outEnd;

    void literal(const std::uint8_t* p, std::size_t length) noexcept {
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
        // Short literals are the common case in text; one fixed 32-byte copy is much cheaper
        // than a sized one, and the bytes it writes past the packet are written again by the
        // packets that follow (or lie beyond the stream's end).
        if (length <= 32 && srcEnd - p >= 32 && outEnd - (o + 2) >= 32) {
            std::memcpy(o + 2, p, 32);
        } else {
            std::memcpy(o + 2, p, length);
        }
        o += length + 2;
    }

    void run(std::uint8_t value, std::size_t length) noexcept {
        for (; length >= kMaxCount; length -= kMaxCount) {
            o[0] = kMaxCount;
            o[1] = value;
            o += 2;
        }
        if (length == 0) return;
        o[0] = static_cast<std::uint8_t>(length);
        o[1] = value;
        o += 2;
    }
};

}  // namespace

void rleEncodeInto(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) noexcept {
    const std::uint8_t* const src = in.data();
    PacketWriter w{out.data(), src + in.size(), out.data() + out.size()};
    walkStretches(
        src, in.size(),
        [&](std::size_t start, std::size_t length) { w.literal(src + start, length); },
        [&](std::uint8_t value, std::size_t length) { w.run(value, length); });
}

std::size_t rleEncodedBound(std::size_t inputSize) noexcept {
    // Worst case: one literal byte between runs of two, 5 bytes for every 3; twice the input
    // and a lone literal packet cover it, and 32 bytes of room for the short-literal copy.
    return 2 * inputSize + 3 + 32;
}

// The stream of the bytes fed so far, short of the stretch still open at their end: a cut
// there gives the same packets as coding everything at once, because a literal stretch is
// cut only after whole packets of 255 with its last byte held back (it may start a run with
// the next piece), and a run only after whole packets with at least two of its bytes held
// back (its rest is still a run).
void RleStreamEncoder::feed(std::span<const std::uint8_t> piece, ByteBuffer& out) {
    if (piece.empty()) return;
    const std::uint8_t* b = piece.data();
    std::size_t n = piece.size();
    if (!carry_.empty()) {
        carry_.insert(carry_.end(), piece.begin(), piece.end());
        b = carry_.data();
        n = carry_.size();
    }
    const std::size_t at = out.size();
    out.resize(at + rleEncodedBound(n));
    PacketWriter w{out.data() + at, b + n, out.data() + out.size()};
    std::size_t cursor = 0;
    std::size_t keepFrom = n;
    while (cursor < n) {
        const std::size_t first = findEqualPair(b, cursor, n);
        if (first >= n) {
            const std::size_t length = n - cursor;
            keepFrom = n - (1 + (length - 1) % kMaxCount);
            w.literal(b + cursor, keepFrom - cursor);
            break;
        }
        if (first > cursor) w.literal(b + cursor, first - cursor);
        const std::size_t end = runEnd(b, first + 2, n, b[first]);
        if (end == n) {
            keepFrom = first + kMaxCount * ((n - first - 2) / kMaxCount);
            w.run(b[first], keepFrom - first);
            break;
        }
        w.run(b[first], end - first);
        cursor = end;
    }
    out.resize(static_cast<std::size_t>(w.o - out.data()));
    // At most 256 bytes stay; the piece may be the carry itself, so copy through a fresh one.
    ByteBuffer rest(b + keepFrom, b + n);
    carry_.swap(rest);
}

void RleStreamEncoder::finish(ByteBuffer& out) {
    const std::size_t at = out.size();
    const std::size_t size = rleEncodedSize(carry_);
    out.resize(at + size);
    rleEncodeInto(carry_, std::span(out).subspan(at));
    carry_.clear();
}

void rleEncode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    out.resize(rleEncodedSize(in));
    rleEncodeInto(in, out);
}

void rleEncode(WorkBuffers& wb, std::size_t encodedSize) {
    wb.output.resize(encodedSize);
    rleEncodeInto(wb.input, wb.output);
}

void rleEncode(WorkBuffers& wb) {
    rleEncode(wb, rleEncodedSize(wb.input));
}

}  // namespace kob
