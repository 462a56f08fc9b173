// OutputFile: a new file created beside its final path, written through a buffer, and either
// renamed over the final path when complete or removed. Until the rename nobody sees it, so
// an existing file at the final path stays exactly as it was on every failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kob {

// Identifies a file independently of the names that lead to it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();  // removes the file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates a uniquely named, hidden file in the folder of `finalPath`. Throws Error.
    void create(const std::filesystem::path& finalPath);
    bool isOpen() const noexcept { return fd_ >= 0; }

    // Appends at the end. Throws Error.
    void write(std::span<const std::uint8_t> bytes);
    // Overwrites bytes already written (flushing first). Throws Error.
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Bytes appended so far.
    std::uint64_t size() const noexcept { return size_; }
    // Cuts the file back to `size` bytes (not more than size()); appending goes on from there.
    // Throws Error.
    void truncate(std::uint64_t size);

    // Flushes, syncs to disk when it replaces a file, closes and renames over the final path.
    // Throws Error, and the file is removed then.
    void commit();
    // Closes and removes the file. Never throws.
    void discard() noexcept;

    FileIdentity identity() const noexcept { return identity_; }
    const std::string& temporaryPath() const noexcept { return tempPath_; }
    const std::string& finalPath() const noexcept { return finalPath_; }

  private:
    void flush();
    void writeAll(const std::uint8_t* data, std::size_t length);

    int fd_ = -1;
    std::string tempPath_;
    std::string finalPath_;
    FileIdentity identity_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t size_ = 0;
};

}  // namespace kob
