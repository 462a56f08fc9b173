// Run-length encoder: a size pass over bit masks of equal neighbours, then a write pass that
// walks the stretches those masks start; no scratch memory.
#include <bit>
#include <cstring>
#include <type_traits>

#include "codecs/byte_match.h"
#include "codecs/byte_order.h"
#include "codecs/rle.h"

namespace kob {

namespace {

constexpr std::size_t kMaxCount = 255;

// The size pass, without a branch per stretch: a stream is its literal bytes plus two bytes
// per packet, and a stretch of L bytes takes ceil(L / 255) packets. Stretches are found as
// bit masks, 64 positions at a time: bit i of `equal` says b[i] == b[i + 1]; byte i lies in
// a run when it equals a neighbour; a run starts where a byte equals its next but not its
// previous, a literal stretch where a byte outside runs follows one inside (or starts the
// input). Only stretches longer than 255 bytes need their lengths, and only the first and
// last start of each block can end or begin one. Blocks may have any length up to 64, so the
// count can go on across pieces of the input.
using detail::RleSizeState;

// One block's positions by stretch, from its mask `equal` of equal neighbours and the last
// position of the block before, which `previousEqual` and `previousInRun` carry from block to
// block (start a walk with 0 and 1: a literal byte at 0 then starts a stretch).
struct StretchMasks {
    std::uint64_t valid;   // the block's `count` positions
    std::uint64_t inRun;   // bytes that equal a neighbour
    std::uint64_t starts;  // first bytes of runs and of literal stretches
};

[[gnu::always_inline]] inline StretchMasks stretchMasks(std::uint64_t equal, unsigned count,
                                                        std::uint64_t& previousEqual,
                                                        std::uint64_t& previousInRun) noexcept {
    const std::uint64_t valid = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    equal &= valid;
    const std::uint64_t equalBefore = equal << 1 | previousEqual;
    const std::uint64_t inRun = (equal | equalBefore) & valid;
    const std::uint64_t inRunBefore = inRun << 1 | previousInRun;
    previousEqual = (equal >> (count - 1)) & 1;
    previousInRun = (inRun >> (count - 1)) & 1;
    return {valid, inRun, (equal & ~equalBefore) | (~inRun & inRunBefore & valid)};
}

// Bit j set where p[j] == p[j + 1], for the `pairs` first j (at most 64): a block's tail.
inline std::uint64_t equalNeighboursOf(const std::uint8_t* p, unsigned pairs) noexcept {
    std::uint64_t equal = 0;
    for (unsigned j = 0; j < pairs; ++j) equal |= std::uint64_t{p[j] == p[j + 1]} << j;
    return equal;
}

[[gnu::always_inline]] inline void closeStretch(RleSizeState& s, std::size_t end) noexcept {
    const std::size_t length = end - s.lastStart;
    if (length > kMaxCount) s.extraPackets += (length - 1) / kMaxCount;
}

[[gnu::always_inline]] inline void addBlock(RleSizeState& s, std::uint64_t equal, unsigned count,
                                            std::size_t base) noexcept {
    const StretchMasks m = stretchMasks(equal, count, s.previousEqual, s.previousInRun);
    s.literalBytes += static_cast<std::size_t>(std::popcount(~m.inRun & m.valid));
    s.stretches += static_cast<std::size_t>(std::popcount(m.starts));
    if (m.starts != 0) {
        closeStretch(s, base + static_cast<std::size_t>(std::countr_zero(m.starts)));
        s.lastStart = base + 63 - static_cast<std::size_t>(std::countl_zero(m.starts));
    }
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
    if (i + 1 < n) {
        // At most 64 bytes are left: all but the last get their bits.
        const auto count = static_cast<unsigned>(n - 1 - i);
        addBlock(s, equalNeighboursOf(b + i, count), count, s.position + i);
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

// Asked of the processor itself, once, when a size is first counted. __builtin_cpu_supports
// would link the compiler's processor-model set-up into the program, which runs at every start
// (every `kob list` too) and asks a dozen CPUID leaves: 38 us in a virtual machine, where each
// CPUID traps to the host. Leaf 1 alone tells popcnt (ECX bit 23), and every processor since
// the Pentium has leaf 1.
bool hasPopcnt() noexcept {
    static const bool has = [] {
        unsigned eax = 1, ebx = 0, ecx = 0, edx = 0;
        __asm__("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
        return ((ecx >> 23) & 1u) != 0;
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

// Writes the packets of stretches; `o` moves past them. `srcEnd` and `outEnd` bound the
// fixed-size copies of short stretches.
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
        std::memcpy(o + 2, p, length);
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

    // A stretch of at most `Copy` bytes, without a branch on its kind: both header bytes are
    // chosen, the next `Copy` source bytes are copied whether the packet needs them or not,
    // and `o` moves by the packet's length. What the copy writes past the packet is written
    // again by the packets that follow (or lies beyond the stream's end).
    template <std::size_t Copy>
    [[gnu::always_inline]] void shortStretch(const std::uint8_t* p, std::size_t length,
                                             bool isRun) noexcept {
        const auto count = static_cast<std::uint8_t>(length);
        o[0] = isRun ? count : std::uint8_t{0};
        o[1] = isRun ? p[0] : count;
        std::memcpy(o + 2, p, Copy);
        o += isRun ? 2 : length + 2;
    }

    // Any stretch. Short ones, the common case, take one copy of 16 bytes, or of 64: stretches
    // of pixels are a few bytes long, and four 16-byte moves for each were a fifth of coding
    // them. With `unchecked` true the caller vouches for 64 source bytes from `p` and 66 bytes
    // of room from `o`, as closedStretches does.
    template <bool Unchecked = false>
    [[gnu::always_inline]] void stretch(const std::uint8_t* p, std::size_t length, bool isRun,
                                        std::bool_constant<Unchecked> = {}) noexcept {
        if (length <= 16 && (Unchecked || (srcEnd - p >= 16 && outEnd - o >= 18))) [[likely]] {
            shortStretch<16>(p, length, isRun);
        } else if (length <= 64 && (Unchecked || (srcEnd - p >= 64 && outEnd - o >= 66))) {
            shortStretch<64>(p, length, isRun);
        } else if (isRun) {
            run(p[0], length);
        } else {
            literal(p, length);
        }
    }
};

// Input left after a stretch's start that vouches for the room an unchecked stretch needs: whatever
// the stretches from there on are, they take at least 2 bytes for every 255 input bytes, so
// 33 * 255 bytes leave at least 66 bytes of output, and more than 64 of input.
constexpr std::size_t kUncheckedLeft = 33 * kMaxCount;

// The stretch that a walk over b[0..n) leaves open at its end.
struct OpenStretch {
    std::size_t start;
    bool isRun;
};

// Hands every stretch of b[0..n) but the last to onStretch(start, length, isRun, unchecked),
// in input order, and returns the last, which the walk cannot know to be whole: the bytes
// after b[n] may still join it. n must be at least 1. `unchecked` is a std::bool_constant,
// true where at least kUncheckedLeft bytes follow the stretch's start. The stretches come from
// the same masks as in the size pass, so there is no branch per byte, and none on a stretch's
// kind: on data of short stretches (pixels, sprites), a walk that searched for each stretch's
// end mispredicted several branches per stretch.
template <class OnStretch>
OpenStretch closedStretches(const std::uint8_t* b, std::size_t n, OnStretch&& onStretch) {
    OpenStretch open{0, n >= 2 && b[0] == b[1]};
    std::uint64_t previousEqual = 0;
    std::uint64_t previousInRun = 1;  // so that a literal byte at 0 starts a stretch
    auto block = [&](std::uint64_t equal, unsigned count, std::size_t base, auto unchecked) {
        const StretchMasks m = stretchMasks(equal, count, previousEqual, previousInRun);
        std::uint64_t starts = m.starts;
        if (base == 0) starts &= ~std::uint64_t{1};  // byte 0 starts the open stretch
        for (; starts != 0; starts &= starts - 1) {
            const auto bit = static_cast<unsigned>(std::countr_zero(starts));
            onStretch(open.start, base + bit - open.start, open.isRun, unchecked);
            open = {base + bit, ((m.inRun >> bit) & 1) != 0};
        }
    };
    std::size_t i = 0;
    // A stretch handed on in a block starts before the block's end.
    for (; i + 64 + kUncheckedLeft <= n; i += 64)
        block(detail::equalNeighbours64(b + i), 64, i, std::true_type{});
    for (; i + 65 <= n; i += 64) block(detail::equalNeighbours64(b + i), 64, i, std::false_type{});
    if (i < n) {
        // At most 64 bytes are left; the last has no neighbour here, so its bit stays clear.
        const auto count = static_cast<unsigned>(n - i);
        block(equalNeighboursOf(b + i, count - 1), count, i, std::false_type{});
    }
    return open;
}

}  // namespace

void rleEncodeInto(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) noexcept {
    const std::uint8_t* const src = in.data();
    const std::size_t n = in.size();
    if (n == 0) return;
    PacketWriter w{out.data(), src + n, out.data() + out.size()};
    const OpenStretch last = closedStretches(
        src, n, [&](std::size_t start, std::size_t length, bool isRun, auto unchecked) {
            w.stretch(src + start, length, isRun, unchecked);
        });
    w.stretch(src + last.start, n - last.start, last.isRun);
}

std::size_t rleEncodedBound(std::size_t inputSize) noexcept {
    // Worst case: one literal byte between runs of two, 5 bytes for every 3; twice the input
    // and a lone literal packet cover it, and 64 bytes of room for a short stretch's copy.
    return 2 * inputSize + 3 + 64;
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
    const OpenStretch last = closedStretches(
        b, n, [&](std::size_t start, std::size_t length, bool isRun, auto unchecked) {
            w.stretch(b + start, length, isRun, unchecked);
        });
    const std::size_t length = n - last.start;
    std::size_t keepFrom;
    if (last.isRun) {
        keepFrom = last.start + kMaxCount * ((length - 2) / kMaxCount);
        w.run(b[last.start], keepFrom - last.start);
    } else {
        keepFrom = n - (1 + (length - 1) % kMaxCount);
        w.literal(b + last.start, keepFrom - last.start);
    }
    out.resize(static_cast<std::size_t>(w.o - out.data()));
    // At most 256 bytes stay. When the bytes were the carry's, they move to its front, and the
    // carry keeps its room for the next piece: a fresh buffer each time cost an allocation and
    // a free of a piece's size for every piece of a file.
    const std::size_t rest = n - keepFrom;
    if (b == carry_.data()) {
        std::memmove(carry_.data(), b + keepFrom, rest);
        carry_.resize(rest);
    } else {
        carry_.assign(b + keepFrom, b + n);
    }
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

void rleEncode(WorkBuffers& wb) {
    wb.output.resize(rleEncodedSize(wb.input));
    rleEncodeInto(wb.input, wb.output);
}

}  // namespace kob
