// The path texts that extraction and verification give the entries of a table: each recorded
// name read back from the archive's name encoding (on Windows the code page or UTF-8, turned
// into the program's UTF-8 paths; on POSIX the bytes as they are).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/refused_entries.h"
#include "platform/names.h"

namespace kob {

using EntryNameToPath = std::function<std::optional<std::string>(std::string_view, NameEncoding)>;

class EntryPathNames {
  public:
    // The `count` names that `nameAt` gives, read in `encoding` by `toPath`
    // (platform::pathFromEntryName when empty), without their leading '/'s and drive letters
    // (withoutRoot). Keeps a text only for a name whose path differs from it, so that a table
    // whose names need no change costs a bit per entry.
    EntryPathNames(std::size_t count, const std::function<std::string_view(std::size_t)>& nameAt,
                   NameEncoding encoding, const EntryNameToPath& toPath = {});

    // The path text of entry `i`; empty when its name cannot be read in the encoding.
    std::string_view operator()(std::size_t i) const;

    // How many names lost a leading '/' or drive letter, and the first of them.
    std::size_t rootsRemoved() const noexcept { return rootsRemoved_; }
    std::size_t firstRootRemoved() const noexcept { return firstRootRemoved_; }

    // The entries that extraction refuses under `rules`, those whose names cannot be read in
    // the encoding among them.
    std::vector<RefusedEntry> refused(RefusalRules rules = hostRefusalRules()) const;

  private:
    std::function<std::string_view(std::size_t)> nameAt_;
    NameEncoding encoding_;
    std::size_t count_;
    std::vector<bool> unreadable_;
    std::vector<std::optional<std::string>> changed_;  // empty when no name changes
    std::size_t rootsRemoved_ = 0;
    std::size_t firstRootRemoved_ = 0;
};

}  // namespace kob
