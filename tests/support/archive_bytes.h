// Helpers to spell out archive bytes in tests: literal byte lists, appending, and names as a
// version 3 table holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "archive/format.h"

namespace kob::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes hex(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

inline void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}
inline void append(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Name bytes as a version 3 table holds them: each XORed with the key from `keyStart`.
inline Bytes scrambled(std::string_view name, std::size_t keyStart) {
    Bytes out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(
            name[i] ^ format::kNameKey[(keyStart + i) % format::kNameKey.size()]));
    }
    return out;
}

}  // namespace kob::test
