// Which entries of an archive an extraction takes: all of them, or those that the user names,
// each name standing for an entry of that name or a folder of entries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_reader.h"

namespace kob {

struct EntrySelection {
    std::vector<std::size_t> indices;    // positions in the table, in table order
    std::vector<std::string> unmatched;  // names that took no entry, in the order given
};

// All entries when `names` is empty; otherwise every entry whose name is one of `names`, or lies
// below one of them taken as a folder ("DATA/sub" and "DATA/sub/" both take "DATA/sub/a" but
// not "DATA/subway"), or, for a name with wildcards, whose whole name it matches as
// platform::pathGlobMatches does ("DATA/*.vert", "DATA/**/*.xml"). An entry named twice is taken
// once.
EntrySelection selectEntries(const ArchiveReader& reader, const std::vector<std::string>& names);

// True when `name`, as selectEntries takes it, takes the entry `entryName`.
bool nameTakes(const std::string& name, std::string_view entryName);

}  // namespace kob
