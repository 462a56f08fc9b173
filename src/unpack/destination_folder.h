// DestinationFolder: the folder an extraction writes below, created when missing and held open,
// so that every file is then opened relative to it and a folder renamed or replaced by a link
// half-way cannot send a write elsewhere.
#pragma once

#include <string>

#include "platform/handle.h"

namespace kob {

class DestinationFolder {
  public:
    // Creates `path` and the folders above it as needed, and opens it. Throws Error ("cannot
    // open folder '<path>': <reason>") when it cannot be opened as a folder.
    explicit DestinationFolder(const std::string& path);

    // The open folder, for ExtractedFile::open.
    platform::NativeHandle handle() const noexcept { return folder_.get(); }

  private:
    platform::Handle folder_;
};

}  // namespace kob
