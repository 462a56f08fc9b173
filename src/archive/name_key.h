// Version 3 name scrambling: each name byte is XORed with the next character of the name key,
// the position running on across all names of a table. Applying it twice restores the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kob {

// XORs `length` bytes in place from key position `keyPosition` (0..90) and advances it,
// wrapping after the key's last character.
void scrambleName(std::uint8_t* buffer, std::size_t length, std::size_t& keyPosition) noexcept;

}  // namespace kob
