// Rank-prefix encoder: counts the byte values, ranks them, then writes the codes through a
// 64-bit bit accumulator.
#include <algorithm>
#include <array>
#include <bit>
#include <memory>

#include "codecs/byte_order.h"
#include "codecs/prefix.h"

namespace kob {
namespace {

// T is stored in 32 bits and must stay below 2^31.
constexpr std::uint64_t kBitLimit = std::uint64_t{1} << 31;

using Counts = std::array<std::uint32_t, 256>;

// Four interleaved tables keep neighbouring equal bytes from waiting on each other's
// increments.
Counts countValues(std::span<const std::uint8_t> in) {
    std::array<Counts, 4> partial{};
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    for (; end - p >= 8; p += 8) {
        const std::uint64_t w = detail::load64le(p);
        ++partial[0][w & 0xFF];
        ++partial[1][(w >> 8) & 0xFF];
        ++partial[2][(w >> 16) & 0xFF];
        ++partial[3][(w >> 24) & 0xFF];
        ++partial[0][(w >> 32) & 0xFF];
        ++partial[1][(w >> 40) & 0xFF];
        ++partial[2][(w >> 48) & 0xFF];
        ++partial[3][w >> 56];
    }
    for (; p < end; ++p) ++partial[0][*p];
    Counts total{};
    for (std::size_t v = 0; v < 256; ++v) {
        total[v] = partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
    }
    return total;
}

// Code length of a rank: 1 for rank 0, else twice its number of binary digits.
constexpr unsigned codeLength(unsigned rank) {
    return rank == 0 ? 1u : 2u * static_cast<unsigned>(std::bit_width(rank));
}

// The code of a rank with its first-sent bit in bit 0, which is the order the stream bytes
// are filled in: k one-bits, a zero-bit, then the k - 1 low bits of the rank, high bit first.
constexpr std::uint32_t streamOrderCode(unsigned rank) {
    if (rank == 0) return 0;
    const unsigned k = static_cast<unsigned>(std::bit_width(rank));
    std::uint32_t code = (1u << k) - 1;
    for (unsigned j = 0; j + 1 < k; ++j) {
        const unsigned bit = (rank >> (k - 2 - j)) & 1u;
        code |= bit << (k + 1 + j);
    }
    return code;
}

// The code table of a set of counts: the ranked values, how many occur (n), the total number
// of code bits (T) and, per byte value, its stream-order code and the code's length. Made for a
// coder that may meet values that never occur, it gives them codes too, with kUncounted in
// their length, so that a coder fed bytes it was not counted for can tell. Codes and lengths lie in
// separate tables, so that the coder loads each with one instruction and needs none to take them
// apart.
struct CodeTable {
    std::array<std::uint8_t, 256> ranked{};
    unsigned n = 0;
    std::uint64_t totalBits = 0;
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> length{};
};

constexpr std::uint8_t kUncounted = 0x80;  // in `length`, above any code's length

// The codes of all 256 ranks, worked out once.
constexpr std::array<std::uint32_t, 256> kRankCodes = [] {
    std::array<std::uint32_t, 256> codes{};
    for (unsigned rank = 0; rank < 256; ++rank)
        codes[rank] = streamOrderCode(rank) | codeLength(rank) << 16;
    return codes;
}();

// Stable sort of the n values at `from`, by descending count, as a radix sort of 8 bits a
// pass up to `width` bits (at least 1); the result lands at `out`, and `from` and `spare` are
// clobbered.
template <class Count>
void sortByCount(const std::array<Count, 256>& counts, std::uint8_t* from, std::uint8_t* spare,
                 unsigned n, unsigned width, std::uint8_t* out) {
    for (unsigned shift = 0; shift < width; shift += 8) {
        std::uint8_t* const to = shift + 8 >= width ? out : spare;
        // Buckets by the complement of the count's digit, so that larger counts come first.
        const auto bucket = [&](std::uint8_t v) { return 0xFF - ((counts[v] >> shift) & 0xFF); };
        std::array<std::uint16_t, 256> next{};
        for (unsigned i = 0; i < n; ++i) ++next[bucket(from[i])];
        unsigned at = 0;
        for (std::uint16_t& slot : next) {
            const unsigned size = slot;
            slot = static_cast<std::uint16_t>(at);
            at += size;
        }
        for (unsigned i = 0; i < n; ++i) to[next[bucket(from[i])]++] = from[i];
        spare = from;
        from = to;
    }
}

// The rank table of all 256 values: those that occur, most counted first and equal counts by
// value, then those that never occur, in order. The values that occur fewer than 256 times
// (most of them, in a file of a few KiB) are ranked by one counting pass over their counts;
// the few counted more often come first, put in order by insertion when there are at most
// 16 of them, else by a radix sort of 8 bits a pass. A comparison sort of all the values took
// as long as counting the bytes of a 4 KiB file, most of it in mispredicted branches, and
// radix passes over all of them needed two for any file from 256 bytes on. Returns how many
// values occur. Without Uncounted only the values that occur are ranked, and the rest of
// `ranked` is left as it was.
template <bool Uncounted, class Count>
unsigned rankValues(const std::array<Count, 256>& counts, std::array<std::uint8_t, 256>& ranked) {
    std::array<std::uint8_t, 256> few;   // counted 1 to 255 times, in ascending order
    std::array<std::uint8_t, 256> many;  // counted 256 times or more, in ascending order
    std::array<std::uint8_t, 256> uncounted;
    std::array<std::uint8_t, 256> spare;
    unsigned nf = 0;
    unsigned nm = 0;
    unsigned z = 0;
    Count all = 0;  // the counts' bits together: as wide as the largest count
    // No branch on how often a value occurs: in text that is a coin toss per value.
    for (unsigned v = 0; v < 256; ++v) {
        const Count c = counts[v];
        few[nf] = static_cast<std::uint8_t>(v);
        many[nm] = static_cast<std::uint8_t>(v);
        if constexpr (Uncounted) uncounted[z] = static_cast<std::uint8_t>(v);
        const unsigned isMany = c > 255 ? 1u : 0u;
        const unsigned isNone = c == 0 ? 1u : 0u;
        nm += isMany;
        z += isNone;
        nf += 1 - isMany - isNone;
        all |= c;
    }
    if (nm <= 16) {
        for (unsigned i = 0; i < nm; ++i) {
            const std::uint8_t v = many[i];
            unsigned j = i;
            for (; j > 0 && counts[ranked[j - 1]] < counts[v]; --j) ranked[j] = ranked[j - 1];
            ranked[j] = v;
        }
    } else {
        const auto width = static_cast<unsigned>(std::bit_width(all));
        sortByCount(counts, many.data(), spare.data(), nm, width, ranked.data());
    }
    sortByCount(counts, few.data(), spare.data(), nf, 8, ranked.data() + nm);
    if constexpr (Uncounted) std::copy_n(uncounted.data(), z, ranked.data() + nm + nf);
    return nm + nf;
}

// With Uncounted the values that never occur get their codes too, for a coder that may meet
// them (the streamed one); a coder of the bytes counted never looks them up, and on a file of
// a few KiB giving them codes was a twentieth of the coding.
template <bool Uncounted, class Count>
CodeTable makeTable(const std::array<Count, 256>& counts) {
    CodeTable t;
    t.n = rankValues<Uncounted>(counts, t.ranked);
    for (unsigned rank = 0; rank < t.n; ++rank) {
        const std::uint8_t value = t.ranked[rank];
        t.totalBits += std::uint64_t{counts[value]} * codeLength(rank);
        t.code[value] = static_cast<std::uint16_t>(kRankCodes[rank]);
        t.length[value] = static_cast<std::uint8_t>(kRankCodes[rank] >> 16);
    }
    if constexpr (!Uncounted) return t;
    for (unsigned rank = t.n; rank < 256; ++rank) {
        t.code[t.ranked[rank]] = static_cast<std::uint16_t>(kRankCodes[rank]);
        t.length[t.ranked[rank]] = static_cast<std::uint8_t>(kRankCodes[rank] >> 16) | kUncounted;
    }
    return t;
}

// T, (n - 1) mod 256 (255 for an empty input, as readers expect) and the rank table.
std::size_t writeHead(const CodeTable& t, std::uint8_t* head) {
    const auto bits32 = static_cast<std::uint32_t>(t.totalBits);
    head[0] = static_cast<std::uint8_t>(bits32);
    head[1] = static_cast<std::uint8_t>(bits32 >> 8);
    head[2] = static_cast<std::uint8_t>(bits32 >> 16);
    head[3] = static_cast<std::uint8_t>(bits32 >> 24);
    head[4] = static_cast<std::uint8_t>(t.n - 1);
    std::copy_n(t.ranked.begin(), t.n, head + 5);
    return 5 + t.n;
}

// The codes of PerFlush input bytes joined into one word, first code lowest, and the bits
// they take. With Track the lengths' flags go to `flags`.
template <unsigned PerFlush, bool Track>
[[gnu::always_inline]] inline std::uint64_t joinCodes(const std::uint8_t* p, const CodeTable& t,
                                                      unsigned& used, std::uint32_t& flags) {
    std::uint64_t bits = 0;
    used = 0;
    for (unsigned i = 0; i < PerFlush; ++i) {
        const unsigned length = t.length[p[i]];
        if constexpr (Track) flags |= length;
        bits |= std::uint64_t{t.code[p[i]]} << used;
        used += Track ? length & ~unsigned{kUncounted} : length;
    }
    return bits;
}

// Codes `in` after `pending` bits held in `acc`; writes every completed byte at `w`, which
// needs room for 2 bytes per input byte and 8 more, or for the whole stream when every value
// of `in` was counted (Track false). Returns the new write position. With Track, `seen`
// collects the flags of the values coded. A step joins PerFlush codes into one word before
// adding it to the accumulator, so that only that addition waits on the bits pending;
// PerFlush codes must fit beside 7 pending bits.
template <unsigned PerFlush, bool Track>
std::uint8_t* codeBits(std::span<const std::uint8_t> in, const CodeTable& t, std::uint8_t* w,
                       std::uint8_t* const wEnd, std::uint64_t& accIn, unsigned& pendingIn,
                       std::uint32_t& seen) {
    // Locals, not the references: a byte written through `w` may alias them, so the compiler
    // would store and reload both around every write, in the chain that every step waits on.
    std::uint64_t acc = accIn;
    unsigned pending = pendingIn;
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    std::uint32_t flags = 0;
    auto step = [&] {
        unsigned used;
        const std::uint64_t bits = joinCodes<PerFlush, Track>(p, t, used, flags);
        p += PerFlush;
        acc |= bits << pending;
        pending += used;
        detail::store64le(w, acc);
        w += pending / 8;
        acc >>= pending & ~7u;
        pending &= 7;
    };
    // Every code takes a bit at least, so while 64 input bytes are still to come after a
    // step, 8 bytes of room are left after its write.
    while (static_cast<std::size_t>(end - p) >= PerFlush + 64) step();
    while (static_cast<std::size_t>(end - p) >= PerFlush && wEnd - w >= 8) step();
    for (; p < end; ++p) {
        flags |= t.length[*p];
        acc |= std::uint64_t{t.code[*p]} << pending;
        pending += t.length[*p] & ~unsigned{kUncounted};
        for (; pending >= 8; pending -= 8) {
            *w++ = static_cast<std::uint8_t>(acc);
            acc >>= 8;
        }
    }
    seen |= flags;
    accIn = acc;
    pendingIn = pending;
    return w;
}

// Codes of at most 14 bits (up to 128 values, most text) go four to a step; longer ones three.
// A streamed input (Track) may meet values it was not counted for, whose ranks lie beyond the
// counted ones, up to 255 with 16-bit codes: it always goes three to a step.
template <bool Track>
std::uint8_t* codeBitsFor(const CodeTable& t, std::span<const std::uint8_t> in, std::uint8_t* w,
                          std::uint8_t* const wEnd, std::uint64_t& acc, unsigned& pending,
                          std::uint32_t& seen) {
    if (!Track && t.n <= 128) return codeBits<4, Track>(in, t, w, wEnd, acc, pending, seen);
    return codeBits<3, Track>(in, t, w, wEnd, acc, pending, seen);
}

// Any byte vector: the buffers of a build grow without zero-filling. The stream goes to
// `out` from `at` on; on a failure `out` is cut back to `at` bytes.
template <class Vec>
CodecStatus encode(std::span<const std::uint8_t> in, Vec& out, std::size_t at) {
    // Every byte costs at least one bit, so this also keeps the counts within 32 bits.
    if (in.size() >= kBitLimit) {
        out.resize(at);
        return CodecStatus::inputTooLarge;
    }
    const CodeTable t = makeTable<false>(countValues(in));
    if (t.totalBits >= kBitLimit) {
        out.resize(at);
        return CodecStatus::inputTooLarge;
    }
    out.resize(at + t.n + 6 + t.totalBits / 8);
    std::uint8_t* w = out.data() + at;
    w += writeHead(t, w);
    std::uint64_t acc = 0;
    unsigned pending = 0;
    std::uint32_t seen = 0;
    w = codeBitsFor<false>(t, in, w, out.data() + out.size(), acc, pending, seen);
    // The last stream byte: the final partial bits, or a zero byte when T is a multiple of 8.
    *w = static_cast<std::uint8_t>(acc);
    return CodecStatus::ok;
}

}  // namespace

CodecStatus prefixEncode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    return encode(in, out, 0);
}

CodecStatus prefixEncodeAppend(std::span<const std::uint8_t> in, ByteBuffer& out) {
    return encode(in, out, out.size());
}

CodecStatus prefixEncode(WorkBuffers& wb) {
    return encode(wb.input, wb.output, 0);
}

void PrefixCounts::feed(std::span<const std::uint8_t> piece) noexcept {
    // countValues counts in 32 bits; pieces of the streamed path are far below 4 GiB.
    const Counts partial = countValues(piece);
    for (std::size_t v = 0; v < 256; ++v) counts_[v] += partial[v];
    total_ += piece.size();
}

struct PrefixStreamEncoder::Table : CodeTable {};

PrefixStreamEncoder::PrefixStreamEncoder() = default;
PrefixStreamEncoder::~PrefixStreamEncoder() = default;
PrefixStreamEncoder::PrefixStreamEncoder(PrefixStreamEncoder&&) noexcept = default;
PrefixStreamEncoder& PrefixStreamEncoder::operator=(PrefixStreamEncoder&&) noexcept = default;

CodecStatus PrefixStreamEncoder::start(const PrefixCounts& counts) {
    if (counts.total() >= kBitLimit) return CodecStatus::inputTooLarge;
    table_ = std::make_unique<Table>(Table{makeTable<true>(counts.counts())});
    if (table_->totalBits >= kBitLimit) return CodecStatus::inputTooLarge;
    acc_ = 0;
    pending_ = 0;
    bits_ = 0;
    seen_ = 0;
    headWritten_ = false;
    return CodecStatus::ok;
}

void PrefixStreamEncoder::feed(std::span<const std::uint8_t> piece, ByteBuffer& out) {
    const std::size_t at = out.size();
    out.resize(at + 261 + 2 * piece.size() + 8);
    std::uint8_t* w = out.data() + at;
    if (!headWritten_) {
        w += writeHead(*table_, w);
        headWritten_ = true;
    }
    const std::uint8_t* const from = w;
    w = codeBitsFor<true>(*table_, piece, w, out.data() + out.size(), acc_, pending_, seen_);
    bits_ += std::uint64_t{8} * static_cast<std::uint64_t>(w - from);
    out.resize(static_cast<std::size_t>(w - out.data()));
}

void PrefixStreamEncoder::finish(ByteBuffer& out) {
    if (!headWritten_) feed({}, out);
    bits_ += pending_;
    out.push_back(static_cast<std::uint8_t>(acc_));
}

bool PrefixStreamEncoder::matchedCounts() const noexcept {
    return (seen_ & kUncounted) == 0 && bits_ == table_->totalBits;
}

}  // namespace kob
