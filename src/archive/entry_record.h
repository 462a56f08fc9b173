// EntryRecord: one entry of an archive's table, with its plain (unscrambled) name.
#pragma once

#include <cstdint>
#include <string>

namespace kob {

struct EntryRecord {
    std::string name;
    std::string methodText;  // version 3: the entry's method; empty when stored
    std::uint32_t offset = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t originalSize = 0;  // versions 2 and 3

    bool operator==(const EntryRecord&) const = default;
};

}  // namespace kob
