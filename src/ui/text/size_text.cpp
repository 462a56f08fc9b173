// Byte counts in binary units.
#include "ui/text/size_text.h"

#include <array>
#include <cstdio>

namespace kob::ui {

std::string byteCountText(std::uint64_t bytes) {
    if (bytes == 1) return "1 byte";
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    static constexpr std::array<const char*, 6> kUnits{"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Rounding to two decimals could show "1024.00 KiB"; such a value reads as the next unit.
    while (value >= 1023.995 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.2f %s", value, kUnits[unit]);
    return text.data();
}

}  // namespace kob::ui
