// WrittenFiles: the files that one extraction has written, by identity. A destination may take
// two names for one file (a folder that ignores letter case, on Windows or exFAT), and then a
// later entry would replace, with --force, the file that an earlier one has just written: it is
// refused instead.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/file_info.h"

namespace kob {

class WrittenFiles {
  public:
    void add(const FileIdentity& identity, std::string shownPath) {
        files_.insert_or_assign(identity, std::move(shownPath));
    }
    // The path, as messages show it, of the file of `identity` written earlier; null if none.
    const std::string* find(const FileIdentity& identity) const {
        const auto it = files_.find(identity);
        return it == files_.end() ? nullptr : &it->second;
    }

  private:
    struct Hash {
        std::size_t operator()(const FileIdentity& id) const noexcept {
            return std::hash<std::uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
        }
    };
    std::unordered_map<FileIdentity, std::string, Hash> files_;
};

}  // namespace kob
