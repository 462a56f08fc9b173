// DestinationFolder: the folder an extraction writes below, created when missing and held open,
// so that every file is then opened relative to it and a folder renamed or replaced by a link
// half-way cannot send a write elsewhere.
#pragma once

#include <string>

namespace kob {

class DestinationFolder {
  public:
    // Creates `path` and the folders above it as needed, and opens it. Throws Error ("cannot
    // open folder '<path>': <reason>") when it cannot be opened as a folder.
    explicit DestinationFolder(const std::string& path);
    ~DestinationFolder();
    DestinationFolder(const DestinationFolder&) = delete;
    DestinationFolder& operator=(const DestinationFolder&) = delete;

    // The open folder, for ExtractedFile::open.
    int descriptor() const noexcept { return fd_; }

  private:
    int fd_ = -1;
};

}  // namespace kob
