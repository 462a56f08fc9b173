// Where an archive path leads: symbolic links followed to the file they name, its folder
// opened, and what is there now checked, before anything is read or written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/temporary_file.h"
#include "platform/file_info.h"
#include "platform/handle.h"

namespace kob {

// What a file of `kind` is, for messages: "a folder", "a FIFO, not a regular file", and so on.
std::string fileKindText(platform::FileKind kind);

class ArchiveTarget {
  public:
    // Resolves `path`. Throws Error, naming `path` and the real problem: no path given
    // (invalidArgument), a folder on the way that does not exist (notFound) or is not a folder
    // (notAFolder), or something at the end that is not a regular file (notAFile).
    explicit ArchiveTarget(const std::string& path);
    ~ArchiveTarget();
    ArchiveTarget(const ArchiveTarget&) = delete;
    ArchiveTarget& operator=(const ArchiveTarget&) = delete;

    // The open folder that holds the file, and the file's name in it.
    platform::NativeHandle folder() const noexcept { return folder_.get(); }
    const std::string& name() const noexcept { return name_; }
    // The regular file there now, if any.
    const std::optional<FileOwnership>& existing() const noexcept { return existing_; }

  private:
    void resolve(const std::string& path);

    platform::Handle folder_;
    std::string name_;
    std::optional<FileOwnership> existing_;
};

}  // namespace kob
