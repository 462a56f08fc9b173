// Entry names read back as paths. An unreadable name is given to the path judgement as the empty
// name, which takes no path from any other entry, and its cause is put back afterwards.
#include "unpack/entry_path_names.h"

#include "archive/entry_path.h"

namespace kob {

EntryPathNames::EntryPathNames(std::size_t count,
                               const std::function<std::string_view(std::size_t)>& nameAt,
                               NameEncoding encoding, const EntryNameToPath& toPath)
    : nameAt_(nameAt), encoding_(encoding), count_(count), unreadable_(count, false) {
    const EntryNameToPath& convert = toPath ? toPath : EntryNameToPath(platform::pathFromEntryName);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view name = nameAt(i);
        // Most names are their own paths: only a leading '/' or drive letter can change them.
        if (!toPath && platform::entryNameIsItsPath(name, encoding) &&
            withoutRoot(name).size() == name.size()) {
            continue;
        }
        std::optional<std::string> path = convert(name, encoding);
        if (path) {
            const std::string_view relative = withoutRoot(*path);
            if (relative.size() != path->size()) {
                if (rootsRemoved_++ == 0) firstRootRemoved_ = i;
                path = std::string(relative);
            }
        }
        if (!path) {
            unreadable_[i] = true;
        } else if (*path != name) {
            if (changed_.empty()) changed_.resize(count);
            changed_[i] = std::move(path);
        }
    }
}

std::string_view EntryPathNames::operator()(std::size_t i) const {
    if (unreadable_[i]) return {};
    if (!changed_.empty() && changed_[i]) return *changed_[i];
    return nameAt_(i);
}

std::vector<RefusedEntry> EntryPathNames::refused(RefusalRules rules) const {
    std::vector<RefusedEntry> refused = refusedEntries(
        count_, [this](std::size_t i) { return (*this)(i); }, rules);
    const std::string cause = encoding_ == NameEncoding::codePage
                                  ? "its name is not valid in the system's code page (was it "
                                    "packed with --utf8-names?)"
                                  : "its name is not valid UTF-8 (was it packed without "
                                    "--utf8-names?)";
    for (RefusedEntry& entry : refused) {
        if (unreadable_[entry.index]) entry.problem = cause;
    }
    return refused;
}

}  // namespace kob
