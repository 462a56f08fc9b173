// Plain, unoptimised models of both codecs, written straight from the stream definitions:
// a run table and packet-by-packet decoding for run-length, a sorted rank list and bit-by-bit
// writing for the rank-prefix encoder, and a one-bit-per-step walk for its decoder. The fast
// codecs must agree with them byte for byte and fault for fault.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/codec_status.h"

namespace kob::reference {

using Bytes = std::vector<std::uint8_t>;

inline Bytes rleEncode(const Bytes& in) {
    struct Run {
        std::size_t first, last;
    };
    std::vector<Run> runs;
    bool open = false;
    for (std::size_t i = 1; i < in.size(); ++i) {
        if (in[i] == in[i - 1]) {
            if (!open) runs.push_back({i - 1, i});
            open = true;
            runs.back().last = i;
        } else {
            open = false;
        }
    }
    Bytes out;
    auto literal = [&](std::size_t from, std::size_t to) {
        while (from < to) {
            const std::size_t count = std::min<std::size_t>(255, to - from);
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(count));
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(from),
                       in.begin() + static_cast<std::ptrdiff_t>(from + count));
            from += count;
        }
    };
    std::size_t cursor = 0;
    for (const Run& run : runs) {
        literal(cursor, run.first);
        for (std::size_t left = run.last - run.first + 1; left > 0;) {
            const std::size_t count = std::min<std::size_t>(255, left);
            out.push_back(static_cast<std::uint8_t>(count));
            out.push_back(in[run.first]);
            left -= count;
        }
        cursor = run.last + 1;
    }
    literal(cursor, in.size());
    return out;
}

// Faults are reported at the first packet that shows them, in stream order.
inline CodecStatus rleDecode(const Bytes& in, std::size_t expectedLength, Bytes& out) {
    out.clear();
    std::size_t p = 0;
    while (p < in.size()) {
        if (in.size() - p < 2) return CodecStatus::truncated;
        const std::size_t count = in[p] != 0 ? in[p] : in[p + 1];
        if (in[p] == 0 && in.size() - p - 2 < count) return CodecStatus::truncated;
        if (expectedLength != 0 && out.size() + count > expectedLength) {
            return CodecStatus::lengthMismatch;
        }
        if (in[p] != 0) {
            out.insert(out.end(), count, in[p + 1]);
            p += 2;
        } else {
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(p + 2),
                       in.begin() + static_cast<std::ptrdiff_t>(p + 2 + count));
            p += 2 + count;
        }
    }
    if (expectedLength != 0 && out.size() != expectedLength) return CodecStatus::lengthMismatch;
    return CodecStatus::ok;
}

// Ranks the values that occur, most frequent first and ties by ascending value, by sorting
// (count, value) pairs; then writes each byte's code one bit at a time.
inline Bytes prefixEncode(const Bytes& in) {
    std::array<std::uint32_t, 256> counts{};
    for (std::uint8_t b : in) ++counts[b];
    struct Ranked {
        std::uint32_t count;
        std::uint8_t value;
    };
    std::vector<Ranked> ranked;
    for (unsigned v = 0; v < 256; ++v) {
        if (counts[v] > 0) ranked.push_back({counts[v], static_cast<std::uint8_t>(v)});
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.count != b.count ? a.count > b.count : a.value < b.value;
    });
    // A code in sending order: rank 0 is "0"; a rank r with k binary digits is k one-bits, a
    // zero-bit and the k - 1 low bits of r, most significant first.
    struct Code {
        std::array<std::uint8_t, 16> bits;
        std::size_t length;
    };
    std::array<Code, 256> codeOf{};
    std::uint64_t t = 0;
    for (unsigned rank = 0; rank < ranked.size(); ++rank) {
        Code& code = codeOf[ranked[rank].value];
        if (rank == 0) {
            code.bits[code.length++] = 0;
        } else {
            int k = 0;
            while ((rank >> k) != 0) ++k;
            for (int j = 0; j < k; ++j) code.bits[code.length++] = 1;
            code.bits[code.length++] = 0;
            for (int j = k - 2; j >= 0; --j) {
                code.bits[code.length++] = static_cast<std::uint8_t>((rank >> j) & 1);
            }
        }
        t += std::uint64_t{ranked[rank].count} * code.length;
    }
    Bytes out;
    out.reserve(6 + ranked.size() + t / 8);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(t >> shift));
    // An empty input has no ranks; its count byte is (0 - 1) mod 256.
    out.push_back(static_cast<std::uint8_t>(ranked.size() - 1));
    for (const Ranked& r : ranked) out.push_back(r.value);
    out.push_back(0);
    int position = 0;
    for (std::uint8_t b : in) {
        const Code& code = codeOf[b];
        for (std::size_t i = 0; i < code.length; ++i) {
            out.back() = static_cast<std::uint8_t>(out.back() | code.bits[i] << position);
            if (++position == 8) {
                out.push_back(0);
                position = 0;
            }
        }
    }
    return out;
}

// The walk, one bit per step, with the faults a reader reports: nine one-bits in a row
// (badCode), a rank beyond the table (badRank), and a code beyond a non-zero expectedLength
// (lengthMismatch), whichever the walk meets first.
inline CodecStatus prefixDecode(const Bytes& in, std::size_t expectedLength, Bytes& out) {
    out.clear();
    if (in.size() < 5) return CodecStatus::truncated;
    const std::uint32_t t = in[0] | in[1] << 8 | in[2] << 16 | std::uint32_t{in[3]} << 24;
    const std::size_t n = in[4] + 1u;
    if (t != 0 && t < 0x80000000u) {
        if (in.size() < 5 + n) return CodecStatus::truncated;
        std::int64_t left = t;
        int ones = 0;
        bool reading = false;
        unsigned accumulator = 0;
        for (std::size_t offset = 5 + n; offset < in.size() && left > 0; ++offset) {
            for (int position = 0; position < 8 && left > 0; ++position, --left) {
                const unsigned bit = (in[offset] >> position) & 1u;
                int rank = -1;
                if (reading) {
                    accumulator = (accumulator * 2 + bit) % 256;
                    if (--ones <= 0) {
                        reading = false;
                        ones = 0;
                        rank = static_cast<int>(accumulator);
                    }
                } else if (bit == 1) {
                    if (++ones > 8) return CodecStatus::badCode;
                } else if (ones == 0) {
                    rank = 0;
                } else {
                    accumulator = 1;
                    if (--ones <= 0) {
                        rank = 1;
                    } else {
                        reading = true;
                    }
                }
                if (rank < 0) continue;
                if (static_cast<std::size_t>(rank) >= n) return CodecStatus::badRank;
                if (expectedLength != 0 && out.size() == expectedLength) {
                    return CodecStatus::lengthMismatch;
                }
                out.push_back(in[5 + static_cast<std::size_t>(rank)]);
            }
        }
    }
    if (expectedLength != 0) out.resize(expectedLength, 0);
    return CodecStatus::ok;
}

}  // namespace kob::reference
