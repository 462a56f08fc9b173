// Unaligned little-endian loads and stores shared by the codec sources.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kob::detail {

inline std::uint64_t byteSwap64(std::uint64_t v) noexcept {
    v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
    v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
    return (v << 32) | (v >> 32);
}

// The first byte in memory always lands in the lowest eight bits, whatever the machine.
inline std::uint64_t load64le(const std::uint8_t* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = byteSwap64(v);
    return v;
}

inline void store64le(std::uint8_t* p, std::uint64_t v) noexcept {
    if constexpr (std::endian::native == std::endian::big) v = byteSwap64(v);
    std::memcpy(p, &v, sizeof v);
}

inline void store32le(std::uint8_t* p, std::uint32_t v) noexcept {
    if constexpr (std::endian::native == std::endian::big) {
        v = static_cast<std::uint32_t>(byteSwap64(v) >> 32);
    }
    std::memcpy(p, &v, sizeof v);
}

inline std::uint32_t load32le(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace kob::detail
