// holdsOnlyFolderNamed: one listing of the folder; links are followed as the walk follows them.
// namePrefixProblem: the extraction's judgement of one name below the prefix.
#include "pack/source_hints.h"

#include <vector>

#include "archive/entry_path.h"
#include "archive/refused_entries.h"
#include "platform/file_info.h"
#include "platform/folders.h"
#include "platform/handle.h"

namespace kob {

bool holdsOnlyFolderNamed(const std::string& folder, const std::string& name) {
    if (name.empty()) return false;
    platform::Handle handle;
    if (platform::openFolder(folder, handle) != 0) return false;
    std::vector<platform::FolderEntry> entries;
    if (platform::listFolder(handle.get(), entries) != 0) return false;
    // Each visible entry counts, not just the one with the right name: a stray file beside the
    // folder makes it 2 and the answer false.
    std::size_t shown = 0;
    bool named = false;
    for (const platform::FolderEntry& entry : entries) {
        if (entry.hidden) continue;
        ++shown;
        if (entry.name != name) continue;
        platform::FileStatus status;
        // With links followed, a symbolic link to a folder passes; a dangling link fails the
        // status call and leaves `named` false.
        named = platform::statusAt(handle.get(), entry.name, true, status) == 0 &&
                status.kind == platform::FileKind::folder;
    }
    return shown == 1 && named;
}

std::string pathWithin(const std::string& folder, const std::string& name) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path + "/" + name;
}

std::string namePrefixProblem(std::string_view namePrefix) {
    // The prefix and one plain file name: whatever refuses this name is the prefix's, and
    // refuses every name below it alike.
    const std::string name = std::string(namePrefix) + "/x";
    return ownNameProblem(withoutRoot(name));
}

}  // namespace kob
