// Rank-prefix decoder. Codes are decoded several at a time through a per-stream lookup table
// keyed by the next 12 stream bits, or one at a time from the length of the leading one-bits;
// both give the same codes and the same faults as reading the stream one bit per step.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "codecs/byte_order.h"
#include "codecs/prefix.h"

namespace kob {
namespace {

using detail::load64le;

constexpr std::uint32_t kTopBit = 0x80000000u;
constexpr unsigned kMaxOnes = 8;  // a valid code has at most eight leading one-bits
constexpr unsigned kMaxCodeBits = 16;

// A code is k one-bits, a zero-bit and k - 1 index bits. Its "slot" is 0 for rank 0, else
// 2^(k-1) plus the index bits as they arrive (first-sent bit lowest). Slots number the 256
// codes as densely as ranks do, but need no bit reversal while decoding.
inline unsigned slotBase(unsigned k) noexcept {
    return (1u << k) >> 1;
}

// The rank that a slot stands for: the index bits reversed, under the implicit leading one.
constexpr unsigned rankOfSlot(unsigned slot) {
    if (slot == 0) return 0;
    const unsigned indexBits = static_cast<unsigned>(std::bit_width(slot)) - 1;
    unsigned rank = 1;
    for (unsigned j = 0; j < indexBits; ++j) rank = rank << 1 | ((slot >> j) & 1u);
    return rank;
}

// Byte value per slot, or kNoValue where the slot's rank lies at or beyond the table's end.
constexpr std::uint16_t kNoValue = 0x100;
using SlotValues = std::array<std::uint16_t, 256>;

// One code read from the low bits of `window` (bits beyond the stream read as zero).
struct Code {
    unsigned length;  // bits the code takes; 9 for a run of nine one-bits
    unsigned slot;
    bool bad;  // more than eight one-bits in a row
};

inline Code readCode(std::uint64_t window) noexcept {
    const auto k = static_cast<unsigned>(std::countr_one(window));
    if (k > kMaxOnes) return {kMaxOnes + 1, 0, true};
    const unsigned base = slotBase(k);
    const auto index = static_cast<unsigned>(window >> (k + 1)) & (base - (base != 0));
    return {k == 0 ? 1u : 2 * k, base | index, false};
}

struct Stream {
    const std::uint8_t* bits;  // first byte of the bit stream
    const std::uint8_t* end;   // end of the input: never read at or beyond
    std::uint64_t limit;       // bits that may be decoded: T, or fewer when the input ends first
    SlotValues values;
};

// The 16 (or more) bits from bit position `pos` on, zero beyond the end of the input.
inline std::uint64_t peek(const Stream& s, std::uint64_t pos) noexcept {
    const std::uint8_t* p = s.bits + pos / 8;
    std::uint64_t w;
    if (s.end - p >= 8) {
        w = load64le(p);
    } else {
        w = 0;
        for (int i = 0; p + i < s.end; ++i) w |= std::uint64_t{p[i]} << (8 * i);
    }
    return w >> (pos % 8);
}

// Per-stream table keyed by 12 stream bits: up to three whole, valid codes that start there.
// Byte values in bits 0-23, their number in bits 24-25, the bits they take in bits 28-31.
// An entry with no codes sends the decoder to readCode (long codes and faults).
constexpr unsigned kTableBits = 12;
using MultiTable = std::array<std::uint32_t, 1u << kTableBits>;

void buildMultiTable(const SlotValues& values, MultiTable& table) {
    for (std::uint32_t key = 0; key < table.size(); ++key) {
        std::uint32_t entry = 0;
        unsigned used = 0;
        unsigned count = 0;
        while (count < 3) {
            const Code c = readCode(key >> used);
            if (c.bad || used + c.length > kTableBits || values[c.slot] == kNoValue) break;
            entry |= std::uint32_t{values[c.slot]} << (8 * count);
            used += c.length;
            ++count;
        }
        table[key] = entry | count << 24 | used << 28;
    }
}

// Walks the codes from the start of the bit stream. Writes each byte value to `out` when
// `Write`, else only counts. Stops cleanly when the next code would cross `limit` (a code cut
// off completes nothing); `capacity` codes at most, one more gives `overflow`.
template <bool Write>
CodecStatus walk(const Stream& s, const MultiTable* table, std::uint8_t* out, std::size_t capacity,
                 CodecStatus overflow, std::size_t& produced) {
    std::size_t o = 0;
    std::uint64_t pos = 0;

    // Fast part: one 8-byte load gives at least 56 bits, enough for three codes of up to 16
    // bits, and every code here ends well inside `limit`, so only faults need checking. At
    // most ten output bytes are touched per round: three table entries of three values each,
    // plus the fourth byte that each entry store spills.
    if (s.limit >= 64 && capacity >= 10) {
        const std::uint8_t* next = s.bits;
        std::uint64_t buf = 0;
        unsigned avail = 0;
        const std::uint64_t fastLimit = s.limit - 48;
        const std::size_t fastCapacity = capacity - 10;
        while (s.end - next >= 8 && pos <= fastLimit && o <= fastCapacity) {
            buf |= load64le(next) << avail;
            next += (63 - avail) >> 3;
            avail |= 56;
            for (int step = 0; step < 3; ++step) {
                unsigned taken;
                std::uint32_t entry = table ? (*table)[buf & ((1u << kTableBits) - 1)] : 0;
                const unsigned count = (entry >> 24) & 3;
                if (count != 0) {
                    if constexpr (Write) detail::store32le(out + o, entry);
                    o += count;
                    taken = entry >> 28;
                } else {
                    const Code c = readCode(buf);
                    if (c.bad) return CodecStatus::badCode;
                    const std::uint16_t value = s.values[c.slot];
                    if (value == kNoValue) return CodecStatus::badRank;
                    if constexpr (Write) out[o] = static_cast<std::uint8_t>(value);
                    ++o;
                    taken = c.length;
                }
                buf >>= taken;
                avail -= taken;
            }
            pos = static_cast<std::uint64_t>(next - s.bits) * 8 - avail;
        }
    }

    // Careful part: every code is checked against `limit`, the input's end and `capacity`.
    while (pos < s.limit) {
        const Code c = readCode(peek(s, pos));
        if (c.length > s.limit - pos) break;
        if (c.bad) return CodecStatus::badCode;
        const std::uint16_t value = s.values[c.slot];
        if (value == kNoValue) return CodecStatus::badRank;
        if (o == capacity) return overflow;
        if constexpr (Write) out[o] = static_cast<std::uint8_t>(value);
        ++o;
        pos += c.length;
    }
    produced = o;
    return CodecStatus::ok;
}

CodecStatus fail(std::vector<std::uint8_t>& out, CodecStatus status) {
    out.clear();
    return status;
}

}  // namespace

CodecStatus prefixDecode(std::span<const std::uint8_t> in, std::size_t expectedLength,
                         std::vector<std::uint8_t>& out, std::size_t maxOutput) {
    if (in.size() < 5) return fail(out, CodecStatus::truncated);
    const std::uint32_t totalBits = detail::load32le(in.data());
    const std::size_t n = std::size_t{in[4]} + 1;

    Stream s{};
    s.end = in.data() + in.size();
    s.bits = s.end;
    s.values.fill(kNoValue);
    // T of 0 or with its top bit set leaves nothing to decode, and the rank table unread.
    if (totalBits != 0 && (totalBits & kTopBit) == 0) {
        if (in.size() < 5 + n) return fail(out, CodecStatus::truncated);
        s.bits = in.data() + 5 + n;
        s.limit = std::min<std::uint64_t>(totalBits, std::uint64_t{8} * (in.size() - 5 - n));
        for (unsigned slot = 0; slot < 256; ++slot) {
            const unsigned rank = rankOfSlot(slot);
            if (rank < n) s.values[slot] = in[5 + rank];
        }
    }

    // The table pays for itself only on longer streams.
    std::unique_ptr<MultiTable> table;
    if (s.limit >= 32 * 1024) {
        table = std::make_unique<MultiTable>();
        buildMultiTable(s.values, *table);
    }

    std::size_t length = expectedLength;
    std::size_t produced = 0;
    if (length == 0) {
        const CodecStatus counted =
            walk<false>(s, table.get(), nullptr, maxOutput, CodecStatus::outputLimit, length);
        if (counted != CodecStatus::ok) return fail(out, counted);
    } else if (length > maxOutput) {
        return fail(out, CodecStatus::outputLimit);
    }
    out.resize(length);
    const CodecStatus status =
        walk<true>(s, table.get(), out.data(), length, CodecStatus::lengthMismatch, produced);
    if (status != CodecStatus::ok) return fail(out, status);
    // A stream with fewer codes than the caller expects leaves a zero tail.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(produced), out.end(), std::uint8_t{0});
    return CodecStatus::ok;
}

CodecStatus prefixDecode(WorkBuffers& wb, std::size_t expectedLength, std::size_t maxOutput) {
    return prefixDecode(wb.input, expectedLength, wb.output, maxOutput);
}

}  // namespace kob
