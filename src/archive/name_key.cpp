// Version 3 name scrambling with the format's name key.
#include "archive/name_key.h"

#include <algorithm>
#include <array>

#include "archive/format.h"

namespace kob {

namespace {

constexpr std::size_t kKeyLength = format::kNameKey.size();
// The key over and over, so that a name of up to kSpan bytes from any key position is one
// XOR of two byte runs, which the compiler does many bytes at a time: a byte at a time, with
// the position wrapped at each, it was two fifths of a table walk.
constexpr std::size_t kSpan = 256;
constexpr std::array<std::uint8_t, kKeyLength + kSpan> kRepeatedKey = [] {
    std::array<std::uint8_t, kKeyLength + kSpan> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(format::kNameKey[i % kKeyLength]);
    return key;
}();

}  // namespace

void scrambleName(std::uint8_t* buffer, std::size_t length, std::size_t& keyPosition) noexcept {
    std::size_t position = keyPosition % kKeyLength;
    while (length > 0) {
        const std::size_t n = std::min(length, kSpan);
        const std::uint8_t* const key = kRepeatedKey.data() + position;
        for (std::size_t i = 0; i < n; ++i) buffer[i] ^= key[i];
        buffer += n;
        length -= n;
        position = (position + n) % kKeyLength;
    }
    keyPosition = position;
}

}  // namespace kob
