// Reading source files: whole, or piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "archive/format.h"
#include "codecs/byte_buffer.h"
#include "pack/source_walk.h"
#include "platform/input_file.h"

namespace kob {

// A source file open for reading, closed when this goes.
class SourceReader {
  public:
    // Throws Error when the file cannot be opened, is no longer a regular file (a FIFO is
    // refused without waiting for a writer) or holds more than `maxSize` bytes.
    explicit SourceReader(std::string path, std::uint64_t maxSize = format::kMaxEntrySize);
    // The same for a file the walk listed: opened in its folder when the walk kept it.
    explicit SourceReader(const SourceFile& file, std::uint64_t maxSize = format::kMaxEntrySize);
    ~SourceReader();
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // Reads up to piece.size() bytes; 0 means the end of the file was met. Fewer bytes than
    // asked do not mean the end: a single read call never returns much more than 2 GiB on
    // Linux, for one. Throws Error when the read fails.
    std::size_t read(std::span<std::uint8_t> piece);
    // The same, and `from` tells where the system found the bytes, as far as it can tell.
    std::size_t readCachedFirst(std::span<std::uint8_t> piece, platform::ReadFrom& from);

    // The file's size when it was opened.
    std::uint64_t size() const noexcept { return size_; }
    // The identity of the file opened, whatever its name led to before.
    const FileIdentity& identity() const noexcept { return identity_; }

    // Goes back to the first byte; returns the file's size now. Throws Error.
    std::uint64_t restart();

  private:
    // `listed`: the walk saw the file as a regular one, so another kind now is a change.
    void check(std::uint64_t maxSize, bool listed);

    std::string path_;
    platform::InputFile file_;
    std::uint64_t size_ = 0;
    FileIdentity identity_;
};

// What readWhole reads: a file's bytes from its start, and the way back there.
struct ByteSource {
    // Delivers the next bytes into the span it is given and returns how many, 0 only at the
    // end; fewer than asked anywhere else is allowed. May throw Error.
    std::function<std::size_t(std::span<std::uint8_t>)> read;
    // Goes back to the first byte and returns the file's size now. May throw Error.
    std::function<std::uint64_t()> restart;
};

// Reads the whole file that `source` delivers into `bytes` (replacing its contents);
// `expectedSize` is its size as last seen, `path` names it in errors. The bytes are exactly
// those delivered, also when the file changed size since it was seen. Throws Error (limit)
// when the expected size or the bytes delivered exceed `maxSize`. Memory: one buffer at a
// time, never more than `maxSize` + 1 bytes, whatever the source delivers; a file that
// outgrows its buffer is read again from its start into a larger one.
void readWhole(const ByteSource& source, const std::string& path, std::uint64_t expectedSize,
               std::uint64_t maxSize, ByteBuffer& bytes);

// Reads the file at `path` into `bytes` (replacing its contents); `sizeHint` is its size as
// listed. The bytes are exactly those read, also when the file changed size since it was
// listed. Throws Error: it cannot be opened or read, or it holds 2 GiB or more, as listed,
// when opened (then it is not read) or when read.
void readSourceFile(const std::string& path, std::uint64_t sizeHint, ByteBuffer& bytes);
// The same for a file the walk listed (its size as listed the hint): opened in its folder when
// the walk kept it.
void readSourceFile(const SourceFile& file, ByteBuffer& bytes);
// The same, but the file's bytes go after those `bytes` holds, which stay; returns how many
// were read. On a failure `bytes` is as it was. With `from`, it tells where the system found the
// bytes of the file's first read, as far as it can tell.
std::size_t appendSourceFile(const SourceFile& file, ByteBuffer& bytes,
                             platform::ReadFrom* from = nullptr);
// readSourceFile and appendSourceFile for a file already open in `reader`, not yet read from.
void readSourceFile(SourceReader& reader, const SourceFile& file, ByteBuffer& bytes);
std::size_t appendSourceFile(SourceReader& reader, const SourceFile& file, ByteBuffer& bytes,
                             platform::ReadFrom* from = nullptr);

}  // namespace kob
