// Plain, unoptimised models of both codecs, written straight from the stream definitions:
// a run table and packet-by-packet decoding for run-length, and a one-bit-per-step walk for
// rank prefix. The fast codecs must agree with them byte for byte and fault for fault.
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

inline Bytes prefixEncode(const Bytes& in) {
    std::array<std::uint32_t, 256> counts{};
    for (std::uint8_t b : in) ++counts[b];
    std::array<std::uint8_t, 256> ranked{};
    for (unsigned v = 0; v < 256; ++v) ranked[v] = static_cast<std::uint8_t>(v);
    // The fixed-extent bubble sort that defines the rank order.
    std::array<std::uint32_t, 256> sorted = counts;
    for (int pass = 0; pass < 255; ++pass) {
        for (int m = 0; m < 255; ++m) {
            if (sorted[m] < sorted[m + 1]) {
                std::swap(sorted[m], sorted[m + 1]);
                std::swap(ranked[m], ranked[m + 1]);
            }
        }
    }
    std::array<std::vector<int>, 256> codeOf;  // bits in sending order, per byte value
    std::uint32_t n = 0;
    std::uint64_t t = 0;
    for (unsigned rank = 0; rank < 256; ++rank) {
        std::vector<int> code;
        if (rank == 0) {
            code.push_back(0);
        } else {
            int k = 0;
            while ((rank >> k) != 0) ++k;
            code.assign(static_cast<std::size_t>(k), 1);
            code.push_back(0);
            for (int j = k - 2; j >= 0; --j) code.push_back((rank >> j) & 1);
        }
        if (sorted[rank] > 0) ++n;
        t += sorted[rank] * code.size();
        codeOf[ranked[rank]] = code;
    }
    Bytes out;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(t >> shift));
    out.push_back(static_cast<std::uint8_t>(n - 1));
    for (std::uint32_t rank = 0; rank < n; ++rank) out.push_back(ranked[rank]);
    out.push_back(0);
    int position = 0;
    for (std::uint8_t b : in) {
        for (int bit : codeOf[b]) {
            out.back() = static_cast<std::uint8_t>(out.back() | bit << position);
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
