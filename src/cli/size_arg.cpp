// Parsing byte counts with an optional K, M or G suffix.
#include "cli/size_arg.h"

namespace kob::cli {

std::optional<std::uint64_t> parseSize(std::string_view text) {
    unsigned shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                shift = 10;
                break;
            case 'M':
            case 'm':
                shift = 20;
                break;
            case 'G':
            case 'g':
                shift = 30;
                break;
            default:
                break;
        }
        if (shift != 0) text.remove_suffix(1);
    }
    if (text.empty()) return std::nullopt;
    constexpr std::uint64_t kMax = std::uint64_t{1} << 63;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before the step, which past 2^64 would wrap to a small limit.
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value > (kMax >> shift)) return std::nullopt;
    return value << shift;
}

}  // namespace kob::cli
