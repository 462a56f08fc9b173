// selectEntries: one pass over the table, each entry held against every name given.
#include "unpack/entry_selection.h"

#include "platform/glob.h"

namespace kob {

EntrySelection selectEntries(const ArchiveReader& reader, const std::vector<std::string>& names) {
    EntrySelection selection;
    const std::size_t count = reader.entries().size();
    if (names.empty()) {
        for (std::size_t i = 0; i < count; ++i) selection.indices.push_back(i);
        return selection;
    }
    std::vector<bool> used(names.size(), false);
    std::vector<bool> pattern(names.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i) pattern[i] = platform::hasWildcards(names[i]);
    for (std::size_t index = 0; index < count; ++index) {
        const EntryView& e = reader.entries()[index];
        bool take = false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string folder = names[i];
            while (!folder.empty() && folder.back() == '/') folder.pop_back();
            const bool below = !folder.empty() && e.name.size() > folder.size() &&
                               e.name.compare(0, folder.size(), folder) == 0 &&
                               e.name[folder.size()] == '/';
            const bool matches =
                pattern[i] && platform::pathGlobMatches(names[i], std::string(e.name));
            if (e.name == names[i] || below || matches) {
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
