// OutputFile: the archive being written, in a temporary file beside its final path, through a
// buffer; either moved over the final path when complete or removed. Until then nobody sees
// it, so an existing archive at the final path stays exactly as it was on every failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "archive/temporary_file.h"

namespace kob {

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();  // removes the file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks where `finalPath` leads (see ArchiveTarget: a link is followed and its target is
    // the file replaced; anything but a regular file there is refused) and creates the
    // temporary file in that folder, with the permissions, owner and group of the file it
    // will replace. Throws Error.
    void create(const std::filesystem::path& finalPath);
    bool isOpen() const noexcept { return file_.isOpen(); }

    // Appends at the end. Throws Error.
    void write(std::span<const std::uint8_t> bytes);
    // Overwrites bytes already written (flushing first). Throws Error.
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Bytes appended so far.
    std::uint64_t size() const noexcept { return size_; }
    // Cuts the file back to `size` bytes (not more than size()); appending goes on from there.
    // Throws Error.
    void truncate(std::uint64_t size);

    // Flushes, syncs to disk when it replaces a file, and moves it over the final path.
    // Throws Error, and the file is removed then.
    void commit();
    // Closes and removes the file. Never throws.
    void discard() noexcept;

    FileIdentity identity() const noexcept { return file_.identity(); }
    const std::string& finalPath() const noexcept { return finalPath_; }

  private:
    void flush();
    void writeAll(const std::uint8_t* data, std::size_t length);
    void checkOpen() const;

    TemporaryFile file_;
    std::string finalPath_;
    bool replacing_ = false;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t size_ = 0;
    std::uint64_t flushed_ = 0;    // bytes handed to the system
    std::uint64_t writeBack_ = 0;  // where write-back has been started up to
};

}  // namespace kob
