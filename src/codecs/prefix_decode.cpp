// Rank-prefix decoder. It finds the same codes and the same faults as a walk that reads one
// bit per step, but reads whole codes, or several per lookup, from per-stream tables, and runs
// several decoders side by side on consecutive segments of the bit stream, so that their
// serial dependency chains overlap. Those lanes pay on text and cost nothing on random bytes;
// `codecs_bench --benchmark_filter=prefixLanes` times the decoder with and without them.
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

// A code is k one-bits, a zero-bit and k - 1 index bits. Its "slot" is 0 for rank 0, else
// 2^(k-1) plus the index bits as they arrive (first-sent bit lowest). Slots number the 256
// codes as densely as ranks do, but need no bit reversal while decoding.
constexpr unsigned rankOfSlot(unsigned slot) {
    if (slot == 0) return 0;
    const unsigned indexBits = static_cast<unsigned>(std::bit_width(slot)) - 1;
    unsigned rank = 1;
    for (unsigned j = 0; j < indexBits; ++j) rank = rank << 1 | ((slot >> j) & 1u);
    return rank;
}

// The rank of every slot, made once: a stream maps slots to its byte values through it.
constexpr std::array<std::uint8_t, 256> kRankOfSlot = [] {
    std::array<std::uint8_t, 256> ranks{};
    for (unsigned slot = 0; slot < 256; ++slot)
        ranks[slot] = static_cast<std::uint8_t>(rankOfSlot(slot));
    return ranks;
}();

// Byte value per slot, or kNoValue where the slot's rank lies at or beyond the rank table.
constexpr std::uint16_t kNoValue = 0x100;
using SlotValues = std::array<std::uint16_t, 256>;

struct Code {
    unsigned length;  // bits the code takes; 9 for a run of nine one-bits
    unsigned slot;
    bool bad;  // more than eight one-bits in a row
};

// The code in the low bits of `window`, which must hold at least 16 stream bits (or zeros
// beyond the end of the stream).
inline Code readCode(std::uint64_t window) noexcept {
    const auto k = static_cast<unsigned>(std::countr_one(window));
    if (k > kMaxOnes) return {kMaxOnes + 1, 0, true};
    const unsigned base = (1u << k) >> 1;
    const auto index = static_cast<unsigned>(window >> (k + 1)) & (base - (base != 0));
    return {k == 0 ? 1u : 2 * k, base | index, false};
}

// How a stream's codes are looked up; chosen per stream by its length and its codes' lengths.
enum class Kernel {
    ones,    // one code at a time, from its run of one-bits (mostly long codes)
    direct,  // one code at a time, from a table keyed by its bits (mostly short codes)
    multi,   // several short codes per lookup (text and the like)
    check,   // several short codes per lookup, counted, not written: a check of a short stream
};

// Multi table, keyed by the next `bits` stream bits: the whole, valid codes that start there,
// up to six. Bits 0-7 hold the bits they take (a shift count as it stands), bits 8-15 their
// number, bits 16-63 their byte values. An entry without codes sends the decoder to the
// one-code path (a code longer than the key, or a fault).
constexpr unsigned kMultiCodes = 6;

void buildMultiTable(const SlotValues& values, unsigned bits, std::uint64_t* table) {
    for (std::uint32_t key = 0; key < (1u << bits); ++key) {
        std::uint64_t symbols = 0;
        unsigned used = 0;
        unsigned count = 0;
        while (count < kMultiCodes) {
            const Code c = readCode(key >> used);
            if (c.bad || used + c.length > bits || values[c.slot] == kNoValue) break;
            symbols |= std::uint64_t{values[c.slot]} << (8 * count);
            used += c.length;
            ++count;
        }
        table[key] = used | count << 8 | symbols << 16;
    }
}

// Check table, the same for every stream, keyed by the next 14 stream bits: all the whole
// codes that start there, as the bits they take (bits 0-5), their number (bits 6-11) and the
// largest rank among them (bits 16-23); an entry without codes is kNoCheckCodes. Whether the
// ranks exist is the stream's question, asked of the whole entry: it is below `rankLimit`
// exactly when its codes are there and its largest rank is in the rank table. Any other
// entry sends the check to the one-code path, which finds the fault. A check needs no
// values, so it needs no table of its own: on streams of a few KiB, most of a game's text
// files, building one would cost more than the lookups save.
//
// A step's three lookups take at most 48 bits and complete at most 42 codes (a code takes a
// bit at least), so the sum of its entries holds the bits in its low six bits and the codes
// in the next six: a step adds its entries up and splits the sum once.
constexpr unsigned kCheckKeyBits = 14;
constexpr std::uint64_t kCheckMask = (std::uint64_t{1} << kCheckKeyBits) - 1;
constexpr unsigned kCheckStepCodes = 3 * kCheckKeyBits;
constexpr unsigned kCheckCountShift = 6;
constexpr std::uint32_t kCheckFieldMask = 63;
constexpr std::uint32_t kNoCheckCodes = 0xFFFF0000u;
constexpr std::uint32_t kCheckFault = 0x80000000u;  // plus the byOnes marker
constexpr std::uint32_t checkRankLimit(unsigned ranks) {
    return ranks << 16;
}

// Built once, from the codes that fit in fewer bits: the whole codes in the w bits of `key`
// are its first code, when that fits, and then the whole codes in the w - length bits after
// it. Every width's entries lie at [2^w, 2^(w+1)). Reading each key's codes one by one costs
// several times as long, at the start of every process that checks.
const std::uint32_t* checkTable() {
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> t(std::size_t{2} << kCheckKeyBits);
        for (unsigned w = 1; w <= kCheckKeyBits; ++w) {
            std::uint32_t* const row = t.data() + (std::size_t{1} << w);
            for (std::uint32_t key = 0; key < (std::uint32_t{1} << w); ++key) {
                const Code c = readCode(key);
                if (c.bad || c.length > w) continue;  // row[key] stays 0: no codes
                const std::uint32_t rest =
                    t[(std::size_t{1} << (w - c.length)) + (key >> c.length)];
                const std::uint32_t largest =
                    std::max<std::uint32_t>(kRankOfSlot[c.slot], rest >> 16);
                row[key] = ((rest & 0xFFFF) + (c.length | 1u << kCheckCountShift)) | largest << 16;
            }
        }
        std::uint32_t* const keys = t.data() + (std::size_t{1} << kCheckKeyBits);
        for (std::size_t key = 0; key < (std::size_t{1} << kCheckKeyBits); ++key) {
            if (keys[key] == 0) keys[key] = kNoCheckCodes;
        }
        return t;
    }();
    return table.data() + (std::size_t{1} << kCheckKeyBits);
}

// One-code table, keyed by the number k of leading one-bits (capped at 9) and the 7 bits
// after the zero-bit that ends them: the byte value, kNoValue for a rank beyond the rank
// table, or kBadCode for nine one-bits. Bits beyond a code's k - 1 index bits do not matter,
// so each value fills all the keys that share its index bits.
constexpr std::uint16_t kBadCode = 0x200;
using ByOnes = std::array<std::uint16_t, 10 * 128>;

void buildByOnes(const SlotValues& values, ByOnes& byOnes) {
    // Row k repeats its 2^(k-1) values (one for k = 0): those are written once and the row
    // is filled by doubling copies. Every stream builds this table, and on streams of a few
    // KiB a value at a time was a tenth of the decoding.
    for (unsigned k = 0; k < 10; ++k) {
        std::uint16_t* row = byOnes.data() + std::size_t{k} * 128;
        if (k > kMaxOnes) {
            std::fill(row, row + 128, kBadCode);
            continue;
        }
        const unsigned base = (1u << k) >> 1;
        const unsigned period = std::max(base, 1u);
        for (unsigned bits = 0; bits < period; ++bits) row[bits] = values[base | bits];
        for (unsigned filled = period; filled < 128; filled *= 2)
            std::memcpy(row + filled, row, filled * sizeof *row);
    }
}

// Direct table, keyed by the next kDirectKeyBits stream bits: the value of the code that
// starts there in bits 0-7 and its length in bits 8-15; 0 for a code longer than the key or
// a rank beyond the rank table, which the one-code path (decodeBeyond) takes. One lookup and
// no arithmetic on the code's bits per code: on text, fewer instructions a code than the run
// of one-bits takes, though a lookup now lies on the chain from one code to the next.
#ifdef KOB_SMALL_DECODER_TABLES
constexpr unsigned kDirectKeyBits = 6;  // the fuzz build's: ranks from 8 on take the long way
#else
constexpr unsigned kDirectKeyBits = 12;
#endif
constexpr std::uint64_t kDirectMask = (std::uint64_t{1} << kDirectKeyBits) - 1;
using Direct = std::array<std::uint16_t, std::size_t{1} << kDirectKeyBits>;

constexpr std::uint16_t directEntry(std::uint16_t value, unsigned length) {
    return value == kNoValue ? 0 : static_cast<std::uint16_t>(value | length << 8);
}

// Built by doubling widths: codes that fit w bits repeat every 2^w keys, so the table of w
// bits copied fills the next, and only the codes of the new length are written one by one
// (2^(k-1) of them for k one-bits). Every stream builds this table: 8 KiB copied and 63
// entries written, where reading each key's code would take some 60,000 instructions.
void buildDirect(const SlotValues& values, Direct& direct) {
    std::uint16_t* const t = direct.data();
    t[0] = t[2] = directEntry(values[0], 1);  // "0"
    t[1] = directEntry(values[1], 2);         // "10"
    t[3] = 0;                                 // a longer code
    for (unsigned k = 2; 2 * k <= kDirectKeyBits; ++k) {
        const std::size_t width = std::size_t{1} << (2 * k - 2);
        std::memcpy(t + width, t, width * sizeof *t);
        std::memcpy(t + 2 * width, t, 2 * width * sizeof *t);
        // k one-bits, a zero-bit, then the k - 1 index bits as they arrive.
        const unsigned base = 1u << (k - 1);
        for (unsigned index = 0; index < base; ++index) {
            t[((1u << k) - 1) | index << (k + 1)] = directEntry(values[base | index], 2 * k);
        }
    }
}

// The tables a lane reads, as plain pointers that stay in registers.
struct Tables {
    const std::uint64_t* multi;
    std::uint64_t multiMask;
    const std::uint16_t* byOnes;
    const std::uint16_t* direct;
    const std::uint16_t* values;  // SlotValues, for the direct kernel's long codes
    const std::uint32_t* check;
    unsigned ranks;           // n, the ranks the stream's rank table holds
    std::uint32_t rankLimit;  // checkRankLimit(ranks)
};

struct Decoder {
    const std::uint8_t* bits;  // first byte of the bit stream
    const std::uint8_t* end;   // end of the input: never read at or beyond
    std::uint64_t limit;       // bits that may be decoded: T, or fewer when the input ends first
    SlotValues values;
    ByOnes byOnes;
    Direct direct;
    Tables tables;
};

// The stream bits from `pos` on (at least 16 of them), zero beyond the end of the input.
inline std::uint64_t peek(const Decoder& d, std::uint64_t pos) noexcept {
    const std::uint8_t* p = d.bits + pos / 8;
    std::uint64_t w = 0;
    if (d.end - p >= 8) {
        w = load64le(p);
    } else {
        for (int i = 0; p + i < d.end; ++i) w |= std::uint64_t{p[i]} << (8 * i);
    }
    return w >> (pos % 8);
}

// One decoder working through the stream. It reloads its bits from the stream at each step,
// so that its whole state is a position and a count, and several lanes fit in registers.
struct Lane {
    std::uint64_t pos;  // bit position of the next code
    std::size_t o;      // codes completed
    CodecStatus fault;
};

// The multi kernel's long codes and faults, kept out of line. Returns the code's value in
// bits 0-7 and its length in bits 8-12, or kFault plus the byOnes marker.
constexpr std::uint32_t kFault = 0x10000;

[[gnu::noinline]] std::uint32_t decodeLong(std::uint64_t window,
                                           const std::uint16_t* byOnes) noexcept {
    const auto k = static_cast<unsigned>(std::countr_zero(~window | 0x200));
    const std::uint32_t value = byOnes[k * 128 + ((window >> (k + 1)) & 127)];
    if (value > 0xFF) return kFault | value;
    return value | (k == 0 ? 1u : 2 * k) << 8;
}

// The direct kernel's codes longer than its key, and its faults; as decodeLong.
[[gnu::noinline]] std::uint32_t decodeBeyond(std::uint64_t window,
                                             const std::uint16_t* values) noexcept {
    if ((window & 0x7F) == 0x7F) {
        const auto eighth = static_cast<unsigned>(window >> 7) & 1u;
        if ((static_cast<unsigned>(window >> 8) & eighth) == 0) {  // not a ninth
            const unsigned base = 64u << eighth;
            const std::uint32_t value =
                values[base | (static_cast<unsigned>(window >> (8 + eighth)) & (base - 1))];
            if (value != kNoValue) return value | (14 + 2 * eighth) << 8;
        }
    }
    const Code c = readCode(window);
    if (c.bad) return kFault | kBadCode;
    const std::uint32_t value = values[c.slot];
    if (value == kNoValue) return kFault | kNoValue;
    return value | c.length << 8;
}

// The direct kernel's code at the start of `buf`: its value in bits 0-7 and its length in
// bits 8-15, or kFault plus the byOnes marker.
[[gnu::always_inline]] inline std::uint32_t directCode(std::uint64_t buf,
                                                       const Tables& t) noexcept {
    const std::uint32_t entry = t.direct[buf & kDirectMask];
    if (entry > 0xFF) [[likely]]
        return entry;
    return decodeBeyond(buf, t.values);
}

// decodeLong for a check, which needs no values: only whether the code's rank exists. Returns
// a check table entry of the one code, or kCheckFault plus the byOnes marker. Out of line like
// decodeLong: inlined into the lanes' loop (then four), it cost a third of the check's speed on
// 4 KiB streams.
[[gnu::noinline]] std::uint32_t checkLong(std::uint64_t window, unsigned ranks) noexcept {
    const Code c = readCode(window);
    if (c.bad) return kCheckFault | kBadCode;
    if (kRankOfSlot[c.slot] >= ranks) return kCheckFault | kNoValue;
    return c.length | 1u << kCheckCountShift;
}

// The bits and the codes that a check table entry, or a sum of them, stands for.
constexpr std::uint32_t checkedBits(std::uint32_t sum) noexcept {
    return sum & kCheckFieldMask;
}
constexpr std::uint32_t checkedCodes(std::uint32_t sum) noexcept {
    return (sum >> kCheckCountShift) & kCheckFieldMask;
}

// Moves a lane on by the sum of check table entries it has taken.
inline void takeChecked(Lane& l, std::uint32_t sum) noexcept {
    l.pos += checkedBits(sum);
    l.o += checkedCodes(sum);
}

// The check's codes at the start of `buf`: `entry` gets a check table entry, from the table or,
// for a code longer than the key or a fault, from checkLong. False on a fault (`entry` its
// marker), which only checkLong can find: a table entry is never asked, so that a lookup
// costs one comparison, where asking each entry for a fault as well cost 5-9% of a check.
[[gnu::always_inline]] inline bool checkCodes(std::uint64_t buf, const Tables& t,
                                              std::uint32_t& entry) noexcept {
    entry = t.check[buf & kCheckMask];
    if (entry < t.rankLimit) [[likely]]
        return true;
    entry = checkLong(buf, t.ranks);
    return entry < kCheckFault;
}

inline CodecStatus faultOf(std::uint32_t marker) noexcept {
    return (marker & 0xFFFF) == kBadCode ? CodecStatus::badCode : CodecStatus::badRank;
}

// Several short codes from the kernel's table at once, when the next bits start with them:
// their number goes to `o` and, when written, their values to `out + o` (a multi entry stores
// eight bytes). Returns the bits they take, or 0 when the next code must go the one-code way
// (a code longer than the key, or a fault), which longCode takes.
template <bool Write, Kernel K>
[[gnu::always_inline]] inline unsigned manyCodes(std::uint64_t buf, const Tables& t,
                                                 std::uint8_t* out, std::size_t& o) noexcept {
    static_assert(K == Kernel::multi, "the check kernel goes by checkCodes");
    const std::uint64_t entry = t.multi[buf & t.multiMask];
    if ((entry & 0xFF00) == 0) [[unlikely]]
        return 0;
    if constexpr (Write) detail::store64le(out + o, entry >> 16);
    o += (entry >> 8) & 0xFF;
    return static_cast<unsigned>(entry & 63);
}

// A lane's one code as decodeLong or directCode gives it: written and counted, its bits in
// `taken`; or, on a fault, the lane's fault with its position after the `used` bits before.
template <bool Write>
[[gnu::always_inline]] inline bool takeCode(Lane& l, std::uint32_t decoded, unsigned used,
                                            std::uint8_t* out, unsigned& taken) noexcept {
    if (decoded >= kFault) [[unlikely]] {
        l.pos += used;
        l.fault = faultOf(decoded);
        return false;
    }
    if constexpr (Write) out[l.o] = static_cast<std::uint8_t>(decoded);
    ++l.o;
    taken = decoded >> 8;
    return true;
}

// Completes up to three codes: one 8-byte load gives at least 57 bits, and no code is longer
// than 16. The codes must end before the stream's `limit`, the 8 bytes must be readable, and
// up to 24 output bytes from `out + l.o` must be writable (a multi entry stores eight).
// Returns false on a fault, which `l.fault` then names, with `l.o` counting the codes before.
template <bool Write, Kernel K>
inline bool laneStep(Lane& l, const std::uint8_t* bits, const Tables& t,
                     std::uint8_t* out) noexcept {
    std::uint64_t buf = load64le(bits + l.pos / 8) >> (l.pos % 8);
    if constexpr (K == Kernel::check) {
        static_assert(!Write, "the check kernel has no values to write");
        std::uint32_t sum = 0;
        for (int i = 0; i < 3; ++i) {
            std::uint32_t entry;
            if (!checkCodes(buf, t, entry)) [[unlikely]] {
                takeChecked(l, sum);
                l.fault = faultOf(entry);
                return false;
            }
            buf >>= checkedBits(entry);
            sum += entry;
        }
        takeChecked(l, sum);
        return true;
    }
    unsigned used = 0;
    for (int i = 0; i < 3; ++i) {
        unsigned taken;
        if constexpr (K == Kernel::multi) {
            taken = manyCodes<Write, K>(buf, t, out, l.o);
            if (taken == 0 && !takeCode<Write>(l, decodeLong(buf, t.byOnes), used, out, taken)) {
                return false;
            }
        } else if constexpr (K == Kernel::direct) {
            if (!takeCode<Write>(l, directCode(buf, t), used, out, taken)) return false;
        } else {
            // The length comes from the one-bits alone, so the next code need not wait for
            // the value's load.
            const auto k = static_cast<unsigned>(std::countr_zero(~buf | 0x200));
            const std::uint16_t value = t.byOnes[k * 128 + ((buf >> (k + 1)) & 127)];
            if (value > 0xFF) [[unlikely]] {
                l.pos += used;
                l.fault = faultOf(value);
                return false;
            }
            if constexpr (Write) out[l.o] = static_cast<std::uint8_t>(value);
            ++l.o;
            taken = k == 0 ? 1 : 2 * k;
        }
        buf >>= taken;
        used += taken;
    }
    l.pos += used;
    return true;
}

// N lanes as the batch loop steps them: their positions, and where each writes its next
// code (a pointer, so that a lane's output takes one register, not a base and a count) or,
// when only counting, how many codes it has completed.
template <bool Write, int N>
struct LaneSet {
    std::array<std::uint64_t, N> pos;
    std::array<std::conditional_t<Write, std::uint8_t*, std::size_t>, N> at;
};

// One step for each of N lanes at once, from their bit windows, interleaved so that the
// core works on all N dependency chains together. Returns false on any fault, leaving the
// lanes as they were (what was written beyond them is rewritten later).
template <bool Write, Kernel K, int N>
inline bool laneSetStep(LaneSet<Write, N>& q, const std::uint8_t* bits, const Tables& t) noexcept {
    std::array<std::uint64_t, N> buf;
    for (int j = 0; j < N; ++j) buf[j] = load64le(bits + q.pos[j] / 8) >> (q.pos[j] % 8);
    if constexpr (K == Kernel::check) {
        std::array<std::uint32_t, N> sum{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < N; ++j) {
                std::uint32_t entry;
                if (!checkCodes(buf[j], t, entry)) [[unlikely]]
                    return false;
                buf[j] >>= checkedBits(entry);
                sum[j] += entry;
            }
        }
        for (int j = 0; j < N; ++j) {
            q.pos[j] += checkedBits(sum[j]);
            q.at[j] += checkedCodes(sum[j]);
        }
        return true;
    }
    std::array<std::uint64_t, N> pos = q.pos;
    auto at = q.at;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < N; ++j) {
            unsigned taken;
            if constexpr (K == Kernel::multi) {
                std::size_t codes = 0;
                std::uint8_t* to = nullptr;
                if constexpr (Write) to = at[j];
                taken = manyCodes<Write, K>(buf[j], t, to, codes);
                if (taken == 0) [[unlikely]] {
                    const std::uint32_t decoded = decodeLong(buf[j], t.byOnes);
                    if (decoded >= kFault) return false;
                    if constexpr (Write) *at[j] = static_cast<std::uint8_t>(decoded);
                    codes = 1;
                    taken = decoded >> 8;
                }
                at[j] += codes;
            } else if constexpr (K == Kernel::direct) {
                const std::uint32_t decoded = directCode(buf[j], t);
                if (decoded >= kFault) [[unlikely]]
                    return false;
                if constexpr (Write) *at[j] = static_cast<std::uint8_t>(decoded);
                ++at[j];
                taken = decoded >> 8;
            } else {
                const auto k = static_cast<unsigned>(std::countr_zero(~buf[j] | 0x200));
                const std::uint16_t value = t.byOnes[k * 128 + ((buf[j] >> (k + 1)) & 127)];
                if (value > 0xFF) [[unlikely]]
                    return false;
                if constexpr (Write) *at[j] = static_cast<std::uint8_t>(value);
                ++at[j];
                taken = k == 0 ? 1 : 2 * k;
            }
            buf[j] >>= taken;
            pos[j] += taken;
        }
    }
    q.pos = pos;
    q.at = at;
    return true;
}

// Where a lane that started at a guessed position stood at the start of its first steps.
// Once the true code boundaries meet one of these, the lane's later codes are the true ones.
// Marked steps run a lane at a time, so they are kept few: 16 steps cover a few hundred bits,
// where a guess has nearly always met the true boundaries. With 8, a stream of mixed short
// and long codes often left a lane unjoined, and the check of such 4 KiB streams took twice
// as long.
#ifdef KOB_SMALL_DECODER_TABLES
constexpr int kMarks = 4;  // the fuzz build's: its short segments leave room for batches
#else
constexpr int kMarks = 16;
#endif
struct Marks {
    std::array<std::uint64_t, kMarks> pos;
    std::array<std::size_t, kMarks> codes;
    int count = 0;
};

// Segmented decoding: kLanes decoders take a segment each; the first starts at a true code
// boundary and writes to the output, the others start at guessed positions and write to
// scratch. Each lane stops at its first step boundary at or after its segment's end. Long
// streams take long segments, which need fewer joins; streams of a few KiB, most of a game's
// text files, take shorter ones, so that they too get the lanes' overlap: a stream of up to
// about 4 KiB in one round, whose segments share it out. Every segment starts with a fixed
// stretch of marked steps (kMarks below, of three codes each): on codes of 7 to 10 bits, a
// sixth to a quarter of a segment of 2,048 bits.
constexpr int kLanes = 4;
// A check's lookups write nothing, and its chains still leave the core room: 8 lanes checked
// 4 KiB streams 12-17% faster than 4 and long text 9%, where 6 and 10 gained less and 12 and
// 16 lost, their lanes no longer fitting the registers (`codecs_bench prefixCheck`). The
// decoders, which write each code, lost 6-13% on long text and `mixed4k` with eight.
constexpr int kCheckLanes = 8;
#ifdef KOB_SMALL_DECODER_TABLES
// The fuzz build's: small streams reach the lanes (and the tables, below).
constexpr std::uint64_t kSegmentBits = 256;
constexpr std::uint64_t kShortSegmentBits = 128;
constexpr std::uint64_t kMinSegmentBits = 32;
#else
constexpr std::uint64_t kSegmentBits = 16384;
constexpr std::uint64_t kShortSegmentBits = 8192;
// The shortest segments a round takes.
constexpr std::uint64_t kMinSegmentBits = 512;
#endif
// Codes of one segment that a lane may write: one bit at least per code, a step's overrun.
constexpr std::size_t laneCodes(std::uint64_t segmentBits) {
    return segmentBits + 64;
}
// Fresh guesses a lane may take after faults in one round.
constexpr int kMaxRestarts = 8;

struct Walk {
    const Decoder& d;
    std::uint8_t* out;          // null when only counting
    std::uint8_t* scratch;      // kLanes areas of laneCodes(segmentBits) bytes, when writing
    std::size_t capacity;       // codes allowed
    CodecStatus overflow;       // status when the stream holds more codes than that
    bool segmented;             // whether long enough streams run on kLanes lanes
    std::uint64_t segmentBits;  // the longest segments a round takes
    std::uint64_t pos = 0;      // true position: always a code boundary
    std::size_t o = 0;          // codes completed up to `pos`
    // The last bytes of the input, zero beyond it, from `tailFrom` on: so that a lookup near
    // the end reads eight bytes too (set by a check's run).
    const std::uint8_t* tailFrom = nullptr;
    std::array<std::uint8_t, 40> tail{};

    // A check only: whole check table entries (checkCodes) from `pos`, while their codes end
    // by `until` and by the limit, and fit the codes allowed. An entry that ends by `until`
    // passes no code boundary there, so the walk still meets `until` exactly. Leaves `pos`
    // where the next code must be read on its own: one that ends beyond `until`, a fault, or
    // the end. The joins of the lanes and the end of the stream went a code at a time, over a
    // tenth of the instructions of checking a stream of a few KiB.
    void skipChecked(std::uint64_t until) {
        const std::uint64_t stop = std::min(until, d.limit);
        while (pos < stop) {
            const std::uint8_t* const p = d.bits + pos / 8;
            const std::uint64_t window =
                d.end - p >= 8 ? load64le(p) : load64le(tail.data() + (p - tailFrom));
            std::uint32_t entry;
            if (!checkCodes(window >> (pos % 8), d.tables, entry) ||
                checkedBits(entry) > stop - pos || checkedCodes(entry) > capacity - o)
                return;
            pos += checkedBits(entry);
            o += checkedCodes(entry);
        }
    }

    // One code at `pos`, checked against every limit. Returns false at the end of the codes
    // (status ok) or on a fault.
    template <bool Write>
    bool carefulStep(CodecStatus& status) {
        status = CodecStatus::ok;
        if (pos >= d.limit) return false;
        const Code c = readCode(peek(d, pos));
        if (c.length > d.limit - pos) return false;  // a cut-off code completes nothing
        if (c.bad || kRankOfSlot[c.slot] >= d.tables.ranks) {
            status = c.bad ? CodecStatus::badCode : CodecStatus::badRank;
            return false;
        }
        if (o == capacity) {
            status = overflow;
            return false;
        }
        if constexpr (Write) out[o] = static_cast<std::uint8_t>(d.values[c.slot]);
        ++o;
        pos += c.length;
        return true;
    }

    template <bool Write, Kernel K>
    CodecStatus run();

    template <bool Write, Kernel K, int kRoundLanes>
    bool segmentRound(std::uint64_t segment, bool firstAside, CodecStatus& status);

    template <bool Write, Kernel K>
    bool stitch(const Lane& lane, const Marks& marks, const std::uint8_t* codes,
                CodecStatus& status);
};

// Joins a lane that started at a guess onto the true boundaries: true codes are read one at a
// time (a check takes the table's entries that end by the mark) from `pos` until `pos` meets
// one of the lane's marks, and the lane's codes from that mark on are taken over. When the
// lane never meets them, `pos` simply stays on the true boundaries, and the next lane (or
// round) carries on from there.
template <bool Write, Kernel K>
bool Walk::stitch(const Lane& lane, const Marks& marks, const std::uint8_t* codes,
                  CodecStatus& status) {
    status = CodecStatus::ok;
    for (int m = 0; m < marks.count; ++m) {
        while (pos < marks.pos[m]) {
            if constexpr (K == Kernel::check) {
                skipChecked(marks.pos[m]);
                if (pos >= marks.pos[m]) break;
            }
            if (!carefulStep<Write>(status)) return false;
        }
        if (pos != marks.pos[m]) continue;
        const std::size_t taken = lane.o - marks.codes[m];
        if (capacity - o < taken) {
            // Take the codes that fit one by one, so that the overflow is met where it lies.
            while (carefulStep<Write>(status)) {
            }
            return false;
        }
        if constexpr (Write) std::memcpy(out + o, codes + marks.codes[m], taken);
        o += taken;
        pos = lane.pos;
        status = lane.fault;
        return status == CodecStatus::ok;
    }
    return true;
}

// With `firstAside`, the first lane writes to the last scratch area too, and its codes are
// copied to the output once their number is known to fit.
template <bool Write, Kernel K, int kRoundLanes>
bool Walk::segmentRound(std::uint64_t segment, bool firstAside, CodecStatus& status) {
    std::array<Lane, kRoundLanes> lanes;
    std::array<Marks, kRoundLanes> marks;
    std::array<std::uint64_t, kRoundLanes> ends;
    std::array<std::uint8_t*, kRoundLanes> targets;
    for (int j = 0; j < kRoundLanes; ++j) {
        const std::uint64_t start = pos + segment * static_cast<unsigned>(j);
        const bool inPlace = j == 0 && !firstAside;
        lanes[j] = {start, inPlace ? o : 0, CodecStatus::ok};
        ends[j] = start + segment;
        const unsigned area = j == 0 ? kRoundLanes - 1 : static_cast<unsigned>(j - 1);
        targets[j] = !Write ? nullptr : inPlace ? out : scratch + laneCodes(segment) * area;
    }
    const std::uint8_t* const bits = d.bits;
    const Tables tables = d.tables;
    std::array<int, kRoundLanes> restarts{};
    auto active = [&](int j) {
        return lanes[j].pos < ends[j] && lanes[j].fault == CodecStatus::ok;
    };
    // A checked step, which also marks where the lane stood. A lane that started at a guess
    // and meets a fault was most likely still off the true boundaries: it guesses again one
    // bit further on. (Were the fault real, the true walk meets it itself.)
    auto stepLane = [&](int j) {
        if (!active(j)) return false;
        Lane& l = lanes[j];
        Marks& mk = marks[j];
        if (mk.count < kMarks) {
            mk.pos[mk.count] = l.pos;
            mk.codes[mk.count] = l.o;
            ++mk.count;
        }
        if (laneStep<Write, K>(l, bits, tables, targets[j])) return true;
        if (j == 0 || restarts[j] == kMaxRestarts) return false;
        ++restarts[j];
        l = {l.pos + 1, 0, CodecStatus::ok};
        mk.count = 0;
        return true;
    };
    // Every lane first steps while marking; the lanes step together, so that the core can
    // overlap their dependency chains.
    for (int step = 0; step < kMarks; ++step) {
        for (int j = 0; j < kRoundLanes; ++j) stepLane(j);
    }
    auto settle = [&] {
        for (int j = 0; j < kRoundLanes; ++j) {
            while (marks[j].count < kMarks && stepLane(j)) {
            }
        }
    };
    settle();
    // Then in batches of steps that no lane can finish early. A fault stops a batch without
    // moving the lanes; one checked step for each lane then deals with it.
    while (true) {
        std::uint64_t steps = segment;
        for (int j = 0; j < kRoundLanes; ++j) {
            steps = std::min(steps, active(j) ? (ends[j] - lanes[j].pos) / 48 : 0);
        }
        if (steps == 0) break;
        // Plain local lanes, which the compiler can keep in registers.
        LaneSet<Write, kRoundLanes> q;
        for (int j = 0; j < kRoundLanes; ++j) {
            q.pos[j] = lanes[j].pos;
            if constexpr (Write) {
                q.at[j] = targets[j] + lanes[j].o;
            } else {
                q.at[j] = lanes[j].o;
            }
        }
        bool faulted = false;
        for (; steps > 0; --steps) {
            if (!laneSetStep<Write, K>(q, bits, tables)) {
                faulted = true;
                break;
            }
        }
        for (int j = 0; j < kRoundLanes; ++j) {
            lanes[j].pos = q.pos[j];
            if constexpr (Write) {
                lanes[j].o = static_cast<std::size_t>(q.at[j] - targets[j]);
            } else {
                lanes[j].o = q.at[j];
            }
        }
        if (faulted) {
            for (int j = 0; j < kRoundLanes; ++j) stepLane(j);
            settle();
        }
    }
    for (int j = 0; j < kRoundLanes; ++j) {
        while (stepLane(j)) {
        }
    }

    // Lane 0 started on a true boundary, so its codes and any fault are the true ones. Codes
    // beyond those allowed are the first fault, as lane 0 stops at its own.
    if (Write && firstAside) {
        if (lanes[0].o > capacity - o) {
            status = overflow;
            return false;
        }
        std::memcpy(out + o, targets[0], lanes[0].o);
        o += lanes[0].o;
    } else {
        o = lanes[0].o;
    }
    pos = lanes[0].pos;
    status = lanes[0].fault;
    if (!Write && o > capacity) return false;  // the caller takes the round again
    if (status != CodecStatus::ok) return false;
    for (int j = 1; j < kRoundLanes; ++j) {
        if (!stitch<Write, K>(lanes[j], marks[j], targets[j], status)) return false;
    }
    return true;
}

template <bool Write, Kernel K>
CodecStatus Walk::run() {
    CodecStatus status = CodecStatus::ok;
    if constexpr (K == Kernel::check) {
        tailFrom = d.end - std::min<std::ptrdiff_t>(d.end - d.bits, 24);
        std::memcpy(tail.data(), tailFrom, static_cast<std::size_t>(d.end - tailFrom));
    }
    // Every step reads 8 bytes and takes at most 48 bits; lanes may run one step past the
    // end of their segment.
    const auto readable = static_cast<std::uint64_t>(d.end - d.bits);
    const std::uint64_t safeBits = std::min(d.limit, readable >= 16 ? (readable - 16) * 8 : 0);

    if (segmented && (scratch != nullptr || !Write)) {
        // Rounds of shorter segments take what is left of the stream, so that little of it is
        // left to one lane: the end of every stream went at half the lanes' speed. A walk
        // that writes puts the first lane's codes aside when the output might not hold them
        // (it may complete one code per bit of its segment, and a step more), which on a
        // stream of a few KiB is every round: bounding the segments by the codes left instead
        // took three rounds and left a sixteenth of the stream to one lane. A walk that only
        // counts lets the first lane count on, and should it pass the codes allowed, which
        // only a stream of too many codes can make it do, takes that round again one lane at
        // a time, which meets the overflow where it lies.
        while (true) {
            const std::uint64_t bitsLeft = safeBits > pos + 64 ? safeBits - pos - 64 : 0;
            // A check takes more lanes where each still gets a whole segment.
            const bool wide = K == Kernel::check && bitsLeft / kCheckLanes >= kMinSegmentBits;
            const std::uint64_t segment =
                std::min(segmentBits, bitsLeft / (wide ? kCheckLanes : kLanes));
            if (segment < kMinSegmentBits) break;
            const bool firstAside = Write && capacity - o < laneCodes(segment) + 16;
            const std::uint64_t roundPos = pos;
            const std::size_t roundCodes = o;
            bool more = false;
            if constexpr (K == Kernel::check) {
                more = wide ? segmentRound<Write, K, kCheckLanes>(segment, firstAside, status)
                            : segmentRound<Write, K, kLanes>(segment, firstAside, status);
            } else {
                more = segmentRound<Write, K, kLanes>(segment, firstAside, status);
            }
            if (!Write && o > capacity) {
                pos = roundPos;
                o = roundCodes;
                break;
            }
            if (!more) return status;
        }
    }

    // Room for a step's codes: a check's lookups complete up to 42, and the decoders' write up
    // to 24 bytes.
    constexpr std::size_t stepRoom = K == Kernel::check ? kCheckStepCodes : 24;
    Lane l{pos, o, CodecStatus::ok};
    while (l.pos + 48 <= safeBits && capacity - l.o >= stepRoom) {
        if (!laneStep<Write, K>(l, d.bits, d.tables, out)) return l.fault;
    }
    pos = l.pos;
    o = l.o;

    while (true) {
        if constexpr (K == Kernel::check) skipChecked(d.limit);
        if (!carefulStep<Write>(status)) break;
    }
    return status;
}

template <bool Write>
CodecStatus walk(const Decoder& d, Kernel kernel, std::uint8_t* out, std::uint8_t* scratch,
                 std::size_t capacity, CodecStatus overflow, bool segmented,
                 std::uint64_t segmentBits, std::size_t& produced) {
    Walk w{d, out, scratch, capacity, overflow, segmented, segmentBits};
    CodecStatus status;
    switch (kernel) {
        case Kernel::multi:
            status = w.run<Write, Kernel::multi>();
            break;
        case Kernel::direct:
            status = w.run<Write, Kernel::direct>();
            break;
        case Kernel::check:
            if constexpr (!Write) {
                status = w.run<false, Kernel::check>();
                break;
            }
            [[fallthrough]];
        default:
            status = w.run<Write, Kernel::ones>();
    }
    produced = w.o;
    return status;
}

// Whether the first codes are mostly short (text and the like): the multi table then pays.
// Mostly long codes would take the slow path for nearly every lookup.
bool mostlyShortCodes(const Decoder& d) {
    std::uint64_t pos = 0;
    unsigned codes = 0;
    while (pos < d.limit && codes < 256) {
        const Code c = readCode(peek(d, pos));
        if (c.bad) break;
        pos += c.length;
        ++codes;
    }
    return codes != 0 && pos <= std::uint64_t{codes} * 10;
}

// Whether few codes are longer than the check key (at most one in 32), which the shared check
// table leaves each to the one-code path. Judged from 128 codes at each of four places spread
// over the stream: a walk from a place that is no code boundary soon falls onto the true
// boundaries, so the first few codes of each are not counted.
bool fewLongCodes(const Decoder& d) {
    unsigned codes = 0;
    unsigned longCodes = 0;
    for (unsigned quarter = 0; quarter < 4; ++quarter) {
        std::uint64_t pos = d.limit / 4 * quarter;
        for (unsigned i = 0; i < 136 && pos < d.limit; ++i) {
            const Code c = readCode(peek(d, pos));
            pos += c.length;
            if (i < 8) continue;
            ++codes;
            if (c.length > kCheckKeyBits) ++longCodes;
        }
    }
    return longCodes * 32 <= codes;
}

// Per-stream tables pay for building them only on longer streams. The big multi table (16
// bits: every valid code in one lookup, 512 KiB) takes about a tenth of a millisecond to
// build, so it waits for streams of a megabyte. Shorter streams run on short segments from a
// length where a round of the shortest fits.
constexpr std::uint64_t kSegmentedBits = 2 * kSegmentBits * kLanes;
constexpr std::uint64_t kShortSegmentedBits = kMinSegmentBits * kLanes + 256;
#ifdef KOB_SMALL_DECODER_TABLES
// The fuzz build's: the big table starts at small streams, and both tables are small, so that
// building them (once per decode) does not dominate a fuzz input's time. Every path through
// them stays: an 8-bit key, like a 12-bit one, leaves the longer codes to the one-code path.
constexpr std::uint64_t kBigTableBits = 2048;
constexpr unsigned kMultiKeyBits = 6;
constexpr unsigned kBigKeyBits = 8;
#else
constexpr std::uint64_t kBigTableBits = std::uint64_t{1} << 23;
constexpr unsigned kMultiKeyBits = 12;
constexpr unsigned kBigKeyBits = 16;
#endif

template <class Vec>
CodecStatus fail(Vec* out, CodecStatus status) {
    if (out != nullptr) out->clear();
    return status;
}

// With `completed`, a non-zero expectedLength is the most codes to decode, and the output
// keeps only the codes completed (their number goes to *completed). Without `out` (and with
// `completed`) nothing is written: the walk finds the same faults and counts the codes.
template <class Vec>
CodecStatus decode(std::span<const std::uint8_t> in, std::size_t expectedLength, Vec* out,
                   std::size_t maxOutput, bool lanes, std::size_t* completed = nullptr) {
    if (in.size() < 5) return fail(out, CodecStatus::truncated);
    const std::uint32_t totalBits = detail::load32le(in.data());
    const std::size_t n = std::size_t{in[4]} + 1;

    // Not zero-filled whole: a check never reads the one-code table or the values, which
    // decoding fills before it reads them; clearing the table for every stream was about 3% of
    // a verify of 100,000 entries of a few KiB.
    Decoder d;
    d.end = in.data() + in.size();
    d.bits = d.end;
    d.limit = 0;
    d.tables = {};
    // T of 0 or with its top bit set leaves nothing to decode, and the rank table unread.
    if (totalBits != 0 && (totalBits & kTopBit) == 0) {
        if (in.size() < 5 + n) return fail(out, CodecStatus::truncated);
        d.bits = in.data() + 5 + n;
        d.limit = std::min<std::uint64_t>(totalBits, std::uint64_t{8} * (in.size() - 5 - n));
        d.tables.ranks = static_cast<unsigned>(n);
        d.tables.rankLimit = checkRankLimit(d.tables.ranks);
    }
    // The byte value of every slot, for the kernels that have tables of values; the check
    // kernel, which most checks take, asks only whether a rank exists.
    const auto makeValues = [&] {
        d.values.fill(kNoValue);
        for (unsigned slot = 0; slot < 256; ++slot) {
            const unsigned rank = kRankOfSlot[slot];
            if (rank < d.tables.ranks) d.values[slot] = in[5 + rank];
        }
    };
    Kernel kernel = Kernel::ones;
    std::unique_ptr<std::uint64_t[]> multi;
    std::unique_ptr<std::uint8_t[]> longScratch;
    std::array<std::uint8_t, laneCodes(kShortSegmentBits) * kLanes> shortScratch;
    std::uint8_t* scratch = nullptr;
    std::uint64_t segmentBits = kShortSegmentBits;
    // Whether the codes are mostly short: asked of long streams, for a table of their own, and
    // of streams whose length is not known.
    const bool shortCodes =
        (d.limit >= kSegmentedBits || expectedLength == 0) && mostlyShortCodes(d);
    // The same told, where the length is known, by the bits a code takes on average.
    const bool shortOnAverage =
        expectedLength != 0 ? d.limit <= std::uint64_t{10} * expectedLength : shortCodes;
    // A check of short codes looks them up in the shared table. A stream long enough for a
    // table of its own takes the shared one too when few of its codes are longer than the
    // shared key: the values are not needed, and the shared table takes more codes per lookup.
    // With many longer codes, each of which the shared table leaves to the one-code path, the
    // stream's own 16-bit key is faster.
    const bool checking = out == nullptr && d.limit > 0 && shortOnAverage &&
                          (d.limit < kSegmentedBits || fewLongCodes(d));
    if (d.limit < kSegmentedBits) {
        if (lanes && d.limit >= kShortSegmentedBits) scratch = shortScratch.data();
    } else {
        segmentBits = kSegmentBits;
        const bool big = d.limit >= kBigTableBits;
        if (!checking && shortCodes) {
            const unsigned bits = big ? kBigKeyBits : kMultiKeyBits;
            multi = std::make_unique_for_overwrite<std::uint64_t[]>(std::size_t{1} << bits);
            makeValues();
            buildMultiTable(d.values, bits, multi.get());
            d.tables.multi = multi.get();
            d.tables.multiMask = (std::uint64_t{1} << bits) - 1;
            kernel = Kernel::multi;
        }
        if (lanes && out != nullptr) {
            longScratch =
                std::make_unique_for_overwrite<std::uint8_t[]>(laneCodes(segmentBits) * kLanes);
            scratch = longScratch.get();
        }
    }
    if (checking) {
        d.tables.check = checkTable();
        kernel = Kernel::check;
    } else if (multi == nullptr && shortOnAverage) {
        makeValues();
        buildDirect(d.values, d.direct);
        d.tables.direct = d.direct.data();
        d.tables.values = d.values.data();
        kernel = Kernel::direct;
    } else {
        if (multi == nullptr) makeValues();
        buildByOnes(d.values, d.byOnes);
        d.tables.byOnes = d.byOnes.data();
    }

    std::size_t length = expectedLength;
    std::size_t produced = 0;
    if (length == 0) {
        const CodecStatus counted =
            walk<false>(d, kernel, nullptr, nullptr, maxOutput, CodecStatus::outputLimit, lanes,
                        segmentBits, length);
        if (counted != CodecStatus::ok) return fail(out, counted);
        if (out == nullptr) {
            *completed = length;
            return CodecStatus::ok;
        }
    } else if (length > maxOutput) {
        return fail(out, CodecStatus::outputLimit);
    }
    if (out == nullptr) {
        const CodecStatus status =
            walk<false>(d, kernel, nullptr, nullptr, length, CodecStatus::lengthMismatch, lanes,
                        segmentBits, produced);
        if (status == CodecStatus::ok) *completed = produced;
        return status;
    }
    out->resize(length);
    const CodecStatus status =
        walk<true>(d, kernel, out->data(), scratch, length, CodecStatus::lengthMismatch, lanes,
                   segmentBits, produced);
    if (status != CodecStatus::ok) return fail(out, status);
    if (completed != nullptr) {
        *completed = produced;
        out->resize(produced);
        return CodecStatus::ok;
    }
    // A stream with fewer codes than the caller expects leaves a zero tail.
    std::fill(out->begin() + static_cast<std::ptrdiff_t>(produced), out->end(), std::uint8_t{0});
    return CodecStatus::ok;
}

}  // namespace

namespace detail {

CodecStatus prefixDecodeLanes(std::span<const std::uint8_t> in, std::size_t expectedLength,
                              std::vector<std::uint8_t>& out, std::size_t maxOutput, bool lanes) {
    return decode(in, expectedLength, &out, maxOutput, lanes);
}

}  // namespace detail

CodecStatus prefixDecode(std::span<const std::uint8_t> in, std::size_t expectedLength,
                         std::vector<std::uint8_t>& out, std::size_t maxOutput) {
    return decode(in, expectedLength, &out, maxOutput, true);
}

CodecStatus prefixDecodeCounted(std::span<const std::uint8_t> in, std::size_t length,
                                std::vector<std::uint8_t>& out, std::size_t& completed) {
    completed = 0;
    if (length == 0) return prefixDecode(in, 0, out, 0);
    return decode(in, length, &out, length, true, &completed);
}

CodecStatus prefixDecode(WorkBuffers& wb, std::size_t expectedLength, std::size_t maxOutput) {
    return decode(wb.input, expectedLength, &wb.output, maxOutput, true);
}

CodecStatus prefixDecodeCounted(WorkBuffers& wb, std::size_t length, std::size_t& completed) {
    completed = 0;
    if (length == 0) return prefixDecode(wb, 0, 0);
    return decode(wb.input, length, &wb.output, length, true, &completed);
}

CodecStatus prefixCheck(std::span<const std::uint8_t> in, std::size_t length, std::size_t maxOutput,
                        std::size_t& completed) {
    completed = 0;
    return decode<ByteBuffer>(in, length, nullptr, maxOutput, true, &completed);
}

}  // namespace kob
