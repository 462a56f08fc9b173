// The shared prefix of an archive's names and the hash of an entry's decoded bytes.
#include "archive/archive_facts.h"

#include <string_view>

namespace kob {

void ContentHash::write(std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t kPrime = 1099511628211ull;
    std::uint64_t hash = hash_;
    // The product wraps modulo 2^64, as the hash requires. The state carries over between calls,
    // so the split into pieces does not change the result.
    for (const std::uint8_t b : bytes) hash = (hash ^ b) * kPrime;
    hash_ = hash;
}

std::uint64_t contentHashOf(const ArchiveReader& reader, const EntryView& entry) {
    ContentHash hash;
    reader.readTo(entry, hash);
    return hash.value();
}

std::string hashText(std::uint64_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(16, '0');
    // Filled from the last digit back, so leading zeros remain: 0xAB gives fourteen zeros and
    // "ab".
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kHex[value & 0xF];
    return text;
}

std::optional<std::string> commonPrefix(const ArchiveReader& reader) {
    // Unset means no entry seen yet, which differs from an empty prefix.
    std::optional<std::string_view> prefix;
    for (const EntryView& e : reader.entries()) {
        const std::size_t slash = e.name.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view first = e.name.substr(0, slash);
        if (!prefix) {
            prefix = first;
        } else if (*prefix != first) {
            return std::nullopt;
        }
    }
    if (!prefix) return std::nullopt;
    // Copied, since the view points into the reader's table.
    return std::string(*prefix);
}

}  // namespace kob
