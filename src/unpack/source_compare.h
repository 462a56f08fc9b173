// SourceCompare: a ByteSink that compares an entry's decoded bytes, piece by piece, with the
// source file it was packed from, holding one piece of each at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/byte_sink.h"
#include "pack/source_file.h"

namespace kob {

class SourceCompare final : public ByteSink {
  public:
    // Opens the source file. Throws Error when it cannot be opened.
    explicit SourceCompare(std::string path);

    void write(std::span<const std::uint8_t> bytes) override;

    // After the whole entry: why the source could not be read (empty when it could), else
    // how the entry differs from it (empty when it does not): "N bytes, but 'path' has M", or
    // "differs from 'path' at byte K".
    struct Outcome {
        std::string readProblem;
        std::string difference;
    };
    Outcome finish();

  private:
    // Reads up to `wanted` source bytes into sourcePiece_; false once reading failed.
    std::size_t readSource(std::size_t wanted);

    std::string path_;
    SourceReader reader_;
    std::vector<std::uint8_t> sourcePiece_;
    std::uint64_t entrySize_ = 0;
    std::uint64_t sourceSize_ = 0;  // source bytes read so far
    bool sourceEnded_ = false;
    std::optional<std::uint64_t> firstDifference_;
    std::string readProblem_;
};

}  // namespace kob
