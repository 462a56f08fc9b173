// One entry of an archive's table, with its plain (unscrambled) name: EntryRecord owns its
// texts (what a writer keeps); EntryView sees them in a reader's table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kob {

struct EntryRecord {
    std::string name;
    std::string methodText;  // version 3: the entry's method; empty when stored
    std::uint32_t offset = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t originalSize = 0;  // versions 2 and 3

    bool operator==(const EntryRecord&) const = default;
};

// The texts point into the table of the reader that gave the view, and stay valid as long as
// that reader does.
struct EntryView {
    std::string_view name;
    std::string_view methodText;  // version 3: the entry's method; empty when stored
    std::uint32_t offset = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t originalSize = 0;  // versions 2 and 3

    bool operator==(const EntryView&) const = default;
};

}  // namespace kob
