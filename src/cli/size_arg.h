// Byte counts on the command line: plain digits, or digits followed by K, M or G (binary
// multiples: 64K is 65536 bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kob::cli {

// The number of bytes `text` stands for, or nothing when it is not a size or exceeds 2^63.
std::optional<std::uint64_t> parseSize(std::string_view text);

}  // namespace kob::cli
