// Rank-prefix encoder: counts the byte values, ranks them, then writes the codes through a
// 64-bit bit accumulator.
#include <algorithm>
#include <array>
#include <bit>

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

// Any byte vector: the buffers of a build grow without zero-filling.
template <class Vec>
CodecStatus encode(std::span<const std::uint8_t> in, Vec& out) {
    // Every byte costs at least one bit, so this also keeps the counts within 32 bits.
    if (in.size() >= kBitLimit) {
        out.clear();
        return CodecStatus::inputTooLarge;
    }
    const Counts counts = countValues(in);

    std::array<std::uint8_t, 256> ranked{};
    for (unsigned v = 0; v < 256; ++v) ranked[v] = static_cast<std::uint8_t>(v);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return counts[a] > counts[b]; });

    unsigned n = 0;
    std::uint64_t totalBits = 0;
    // Per byte value: its stream-order code in the low 16 bits, the code length above them.
    std::array<std::uint32_t, 256> codeOf{};
    for (unsigned rank = 0; rank < 256; ++rank) {
        const std::uint8_t value = ranked[rank];
        if (counts[value] > 0) ++n;
        totalBits += std::uint64_t{counts[value]} * codeLength(rank);
        codeOf[value] = streamOrderCode(rank) | codeLength(rank) << 16;
    }
    if (totalBits >= kBitLimit) {
        out.clear();
        return CodecStatus::inputTooLarge;
    }

    const auto bits32 = static_cast<std::uint32_t>(totalBits);
    out.resize(n + 6 + bits32 / 8);
    std::uint8_t* const head = out.data();
    head[0] = static_cast<std::uint8_t>(bits32);
    head[1] = static_cast<std::uint8_t>(bits32 >> 8);
    head[2] = static_cast<std::uint8_t>(bits32 >> 16);
    head[3] = static_cast<std::uint8_t>(bits32 >> 24);
    head[4] = static_cast<std::uint8_t>(n - 1);  // 255 for an empty input, as readers expect
    std::copy_n(ranked.begin(), n, head + 5);

    std::uint8_t* w = head + 5 + n;
    std::uint8_t* const wEnd = head + out.size();
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    std::uint64_t acc = 0;  // pending bits, first-sent in bit 0
    unsigned pending = 0;   // 0 to 7 between flushes
    // Three codes of at most 16 bits each fit beside 7 pending bits, so one 8-byte store
    // per three input bytes flushes every completed stream byte.
    while (end - p >= 3 && wEnd - w >= 8) {
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t e = codeOf[p[i]];
            acc |= std::uint64_t{e & 0xFFFF} << pending;
            pending += e >> 16;
        }
        p += 3;
        detail::store64le(w, acc);
        w += pending / 8;
        acc >>= pending & ~7u;
        pending &= 7;
    }
    for (; p < end; ++p) {
        const std::uint32_t e = codeOf[*p];
        acc |= std::uint64_t{e & 0xFFFF} << pending;
        pending += e >> 16;
        for (; pending >= 8; pending -= 8) {
            *w++ = static_cast<std::uint8_t>(acc);
            acc >>= 8;
        }
    }
    // The last stream byte: the final partial bits, or a zero byte when T is a multiple of 8.
    *w = static_cast<std::uint8_t>(acc);
    return CodecStatus::ok;
}

}  // namespace

CodecStatus prefixEncode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    return encode(in, out);
}

CodecStatus prefixEncode(WorkBuffers& wb) {
    return encode(wb.input, wb.output);
}

}  // namespace kob
