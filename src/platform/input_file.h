// InputFile: a file open for reading, by position or piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/file_info.h"
#include "platform/handle.h"

namespace kob::platform {

class InputFile {
  public:
    // Opens `path` for reading. Whatever the path leads to, the open never waits: a FIFO
    // without a writer is opened at once, so that describe() can refuse it. Returns 0 or the
    // system's error number.
    int open(const std::string& path);
    // Opens `name` in the open folder `folder` as open() would open `path`, the same file's full
    // path: the system looks up one name instead of every folder on the way, and systems that
    // cannot open relative to a folder take `path`. Returns 0 or the system's error number.
    int openIn(NativeHandle folder, const std::string& name, const std::string& path);
    bool isOpen() const noexcept { return handle_.valid(); }
    void close() noexcept { handle_.reset(); }

    // What the open file is now. Once it is known to be a regular file, reads wait for their
    // data as usual. Returns 0 or the system's error number.
    int describe(FileStatus& status);

    // Reads `length` bytes at `offset` into `out`, reading on after short reads; `done` is set
    // to the bytes read, fewer than `length` only at the end of the file. Returns 0 or the
    // system's error number.
    int readAt(std::uint64_t offset, std::uint8_t* out, std::size_t length,
               std::size_t& done) const;

    // Reads the next bytes into `piece`; `got` is set to how many, 0 only at the end of the file.
    // Fewer than asked is no end, except from a file that describe() found regular when they
    // end it at the size describe() found: then the next call reports the end without asking
    // the system again. Returns 0 or the system's error number.
    int read(std::span<std::uint8_t> piece, std::size_t& got);

    // As read(), but asking first only for bytes that the system holds in memory: `from` tells
    // whether it served them all from there. Where the system cannot tell, a plain read.
    int readCachedFirst(std::span<std::uint8_t> piece, std::size_t& got, ReadFrom& from);

    // Goes back to the first byte. Returns 0 or the system's error number.
    int rewind();

  private:
    Handle handle_;
    std::uint64_t position_ = 0;       // of read(), for the fault plan's end of file
    bool regular_ = false;             // describe() found a regular file
    std::uint64_t describedSize_ = 0;  // of it, when describe() looked
    bool endSeen_ = false;             // a read of the regular file came back short
};

}  // namespace kob::platform
