// ExtractedFileSink: decoded bytes written to an ExtractedFile that is started only when the
// first bytes arrive (or at close, for an empty entry), so that an entry refused before its
// first byte creates no folder and touches no file. Until close() the bytes sit in a temporary
// file; an exception (an entry that stops decoding half-way) leaves nothing behind. A file
// below kPieceSize that arrives whole (writeWhole, or close without bytes) is made under its
// name and written in one go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "codecs/byte_sink.h"
#include "unpack/extracted_file.h"

namespace kob {

// Why a file could not be created or written, as a message that names it.
struct WriteFailure {
    std::string cause;
};

class ExtractedFileSink final : public ByteSink {
  public:
    // `open` starts `file`, told whether all its bytes are there to be written at once, and
    // returns why it could not (empty when it could). `afterPiece` runs after every piece of at
    // most kPieceSize bytes, with the bytes written so far.
    ExtractedFileSink(ExtractedFile& file, std::function<std::string(bool whole)> open,
                      std::function<void(std::uint64_t)> afterPiece);

    static constexpr std::size_t kPieceSize = std::size_t{1} << 20;

    // Throws WriteFailure.
    void write(std::span<const std::uint8_t> bytes) override;
    // Throws WriteFailure.
    void writeWhole(std::span<const std::uint8_t> bytes) override;
    // Starts the file if nothing was written, and gives it its name. Throws WriteFailure.
    void close();

    std::uint64_t written() const noexcept { return written_; }

  private:
    void openNow(bool whole);

    ExtractedFile& file_;
    std::function<std::string(bool whole)> open_;
    std::function<void(std::uint64_t)> afterPiece_;
    bool opened_ = false;
    std::uint64_t written_ = 0;
};

}  // namespace kob
