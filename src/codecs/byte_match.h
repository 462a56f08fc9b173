// Bit masks of equal neighbouring bytes, 16 positions at a time, from which the run-length
// coder finds its stretches. On x86-64 they compile to SSE2 compares and a byte mask move,
// which every such processor has; elsewhere to the same masks built in 64-bit words.
#pragma once

#include <cstdint>
#include <cstring>

#include "codecs/byte_order.h"

// KOB_PORTABLE_MASKS builds the word form on x86-64 too, to test it there.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && !defined(KOB_PORTABLE_MASKS)
#define KOB_SSE2_MASKS 1
#endif

namespace kob::detail {

#ifdef KOB_SSE2_MASKS
using Bytes16 = char __attribute__((vector_size(16)));

inline Bytes16 load16(const std::uint8_t* p) noexcept {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t maskOf(Bytes16 equal) noexcept {
    return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(equal));
}

// Bit j set where p[j] == p[j + 1], for j = 0..15 (reads p[0..16]).
inline std::uint32_t equalNeighbours16(const std::uint8_t* p) noexcept {
    return maskOf(reinterpret_cast<Bytes16>(load16(p) == load16(p + 1)));
}
#else
constexpr std::uint64_t kByteLows = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kByteHighs = 0x8080808080808080ull;

// Bit j set where byte j of x is zero, for j = 0..7.
inline std::uint32_t zeroBytes8(std::uint64_t x) noexcept {
    const std::uint64_t zero = ~(((x & kByteLows) + kByteLows) | x) & kByteHighs;  // exact
    // Gathers the eight flags (bit 7 of each byte) into the top byte, then down.
    return static_cast<std::uint32_t>(((zero >> 7) * 0x0102040810204080ull) >> 56);
}

inline std::uint32_t equalNeighbours16(const std::uint8_t* p) noexcept {
    return zeroBytes8(load64le(p) ^ load64le(p + 1)) | zeroBytes8(load64le(p + 8) ^ load64le(p + 9))
                                                           << 8;
}
#endif

// Bit j set where p[j] == p[j + 1], for j = 0..63 (reads p[0..64]).
inline std::uint64_t equalNeighbours64(const std::uint8_t* p) noexcept {
    return std::uint64_t{equalNeighbours16(p)} | std::uint64_t{equalNeighbours16(p + 16)} << 16 |
           std::uint64_t{equalNeighbours16(p + 32)} << 32 |
           std::uint64_t{equalNeighbours16(p + 48)} << 48;
}

}  // namespace kob::detail
