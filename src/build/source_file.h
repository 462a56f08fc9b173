// Reading source files: whole, or piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kob {

// A source file open for reading, closed when this goes.
class SourceReader {
  public:
    // Throws Error when the file cannot be opened.
    explicit SourceReader(std::string path);
    ~SourceReader();
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // Reads up to piece.size() bytes; fewer means the end of the file was met (for a regular
    // file, a short read only happens there). Throws Error when the read fails.
    std::size_t read(std::span<std::uint8_t> piece);

  private:
    std::string path_;
    int fd_;
};

// Reads the file at `path` into `bytes` (replacing its contents); `sizeHint` is its size as
// listed. The bytes are exactly those read, also when the file changed size since it was
// listed. Throws Error: it cannot be opened or read, or it holds 2 GiB or more.
void readSourceFile(const std::string& path, std::uint64_t sizeHint,
                    std::vector<std::uint8_t>& bytes);

}  // namespace kob
