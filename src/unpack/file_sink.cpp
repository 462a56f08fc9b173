// ExtractedFileSink: the decoder's pieces handed on to the file being extracted.
#include "unpack/file_sink.h"

#include <algorithm>
#include <utility>

namespace kob {

ExtractedFileSink::ExtractedFileSink(ExtractedFile& file,
                                     std::function<std::string(bool whole)> open,
                                     std::function<void(std::uint64_t)> afterPiece)
    : file_(file), open_(std::move(open)), afterPiece_(std::move(afterPiece)) {}

void ExtractedFileSink::openNow(bool whole) {
    // Set before open_ runs, so a start that fails is not tried again by a later write or close.
    opened_ = true;
    if (std::string problem = open_(whole); !problem.empty())
        throw WriteFailure{std::move(problem)};
}

void ExtractedFileSink::write(std::span<const std::uint8_t> bytes) {
    if (!opened_) openNow(false);
    // A call with 2.5 MiB becomes pieces of 1, 1 and 0.5 MiB, and afterPiece_ gets the running
    // totals 1048576, 2097152 and 2621440.
    while (!bytes.empty()) {
        const std::span<const std::uint8_t> piece = bytes.first(std::min(kPieceSize, bytes.size()));
        if (std::string problem = file_.write(piece); !problem.empty()) {
            throw WriteFailure{std::move(problem)};
        }
        written_ += piece.size();
        bytes = bytes.subspan(piece.size());
        if (afterPiece_) afterPiece_(written_);
    }
}

// A larger file keeps its pieces, after each of which a stop may discard it.
void ExtractedFileSink::writeWhole(std::span<const std::uint8_t> bytes) {
    // A file already started cannot be started again as whole, and exactly kPieceSize bytes
    // already count as large.
    if (opened_ || bytes.size() >= kPieceSize) {
        ByteSink::writeWhole(bytes);
        return;
    }
    openNow(true);
    // The empty file exists by now; written_ stays 0 and afterPiece_ is not called.
    if (bytes.empty()) return;
    if (std::string problem = file_.write(bytes); !problem.empty()) {
        throw WriteFailure{std::move(problem)};
    }
    // Assigned, not added: opened_ was false on entry, so no earlier bytes were counted.
    written_ = bytes.size();
    if (afterPiece_) afterPiece_(written_);
}

void ExtractedFileSink::close() {
    // No write came before, so zero bytes are the complete content and the file can be started as
    // whole.
    if (!opened_) openNow(true);
    if (std::string problem = file_.commit(); !problem.empty()) {
        throw WriteFailure{std::move(problem)};
    }
}

}  // namespace kob
