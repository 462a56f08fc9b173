// Byte counts as people read them.
#pragma once

#include <cstdint>
#include <string>

namespace kob::ui {

// How a dialog writes a byte count; the Qt dialog passes its locale's, others byteCountText.
using SizeFormat = std::string (*)(std::uint64_t bytes);

// "1 byte", "640 bytes", "1.21 KiB", "3.50 MiB": binary units, two decimals, a point.
std::string byteCountText(std::uint64_t bytes);

}  // namespace kob::ui
