// DestinationFolder: the folder an extraction writes below, created when missing and held open,
// so that every file is then opened relative to it and a folder renamed or replaced by a link
// half-way cannot send a write elsewhere.
#pragma once

#include <functional>
#include <string>
#include <system_error>

#include "platform/handle.h"

namespace kob {

// Creates a folder and the folders above it that are missing; the error of the creation that
// failed, or none.
using FolderCreator = std::function<std::error_code(const std::string& path)>;

class DestinationFolder {
  public:
    // Creates `path` and the folders above it as needed (with `create`, create_directories when
    // empty), and opens it. Throws Error: "cannot create folder '<path>': <reason>" when it is
    // missing because it could not be created, else "cannot open folder '<path>': <reason>" when
    // it cannot be opened as a folder.
    explicit DestinationFolder(const std::string& path, const FolderCreator& create = {});

    // The open folder, for ExtractedFile::open.
    platform::NativeHandle handle() const noexcept { return folder_.get(); }

  private:
    platform::Handle folder_;
};

}  // namespace kob
