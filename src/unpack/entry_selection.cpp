// selectEntries: one pass over the table, each entry held against every name given.
#include "unpack/entry_selection.h"

#include "platform/glob.h"

namespace kob {

// Matches entry names against the given names as exact text, folder or wildcard pattern. The
// selection walks the table on the outside and the names on the inside, so indices come out
// ascending and without repeats, which extractFrom's single forward pass over the refused entries
// relies on.
bool nameTakes(const std::string& name, std::string_view entryName) {
    std::string_view folder = name;
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    // "DATA/" is trimmed to "DATA"; "DATA/a" has '/' at position 4 and matches, "DATABASE" has 'B'
    // and does not.
    const bool below = !folder.empty() && entryName.size() > folder.size() &&
                       entryName.substr(0, folder.size()) == folder &&
                       entryName[folder.size()] == '/';
    return entryName == name || below ||
           (platform::hasWildcards(name) &&
            platform::pathGlobMatches(name, std::string(entryName)));
}

EntrySelection selectEntries(const ArchiveReader& reader, const std::vector<std::string>& names) {
    EntrySelection selection;
    const std::size_t count = reader.entries().size();
    if (names.empty()) {
        for (std::size_t i = 0; i < count; ++i) selection.indices.push_back(i);
        return selection;
    }
    std::vector<bool> used(names.size(), false);
    for (std::size_t index = 0; index < count; ++index) {
        const EntryView& e = reader.entries()[index];
        bool take = false;
        // No early exit: every name that matches must be marked used, or an overlapping one would
        // be reported as unmatched.
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (nameTakes(names[i], e.name)) {
                used[i] = true;
                take = true;
            }
        }
        if (take) selection.indices.push_back(index);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!used[i]) selection.unmatched.push_back(names[i]);
    }
    return selection;
}

}  // namespace kob
