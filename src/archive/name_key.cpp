// Version 3 name scrambling with the format's name key.
#include "archive/name_key.h"

#include "archive/format.h"

namespace kob {

void scrambleName(std::uint8_t* buffer, std::size_t length, std::size_t& keyPosition) noexcept {
    constexpr std::size_t keyLength = format::kNameKey.size();
    std::size_t position = keyPosition % keyLength;
    for (std::size_t i = 0; i < length; ++i) {
        buffer[i] ^= static_cast<std::uint8_t>(format::kNameKey[position]);
        if (++position == keyLength) position = 0;
    }
    keyPosition = position;
}

}  // namespace kob
