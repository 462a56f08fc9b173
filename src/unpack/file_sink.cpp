// ExtractedFileSink: the decoder's pieces handed on to the file being extracted.
#include "unpack/file_sink.h"

#include <algorithm>
#include <utility>

namespace kob {

// Starts the target file on the first write, or in close() for an empty entry, passes the bytes on
// in pieces, and turns each problem text it gets back into a thrown WriteFailure.
ExtractedFileSink::ExtractedFileSink(ExtractedFile& file, std::function<std::string()> open,
                                     std::function<void(std::uint64_t)> afterPiece)
    : file_(file), open_(std::move(open)), afterPiece_(std::move(afterPiece)) {}

void ExtractedFileSink::openNow() {
    // Set before the call, so open_ runs at most once even when it fails.
    opened_ = true;
    if (std::string problem = open_(); !problem.empty()) throw WriteFailure{std::move(problem)};
}

void ExtractedFileSink::write(std::span<const std::uint8_t> bytes) {
    if (!opened_) openNow();
    while (!bytes.empty()) {
        // A 2.5 MiB write becomes pieces of 1, 1 and 0.5 MiB; afterPiece_ gets the entry's running
        // total, not the piece's size.
        const std::span<const std::uint8_t> piece = bytes.first(std::min(kPieceSize, bytes.size()));
        if (std::string problem = file_.write(piece); !problem.empty()) {
            throw WriteFailure{std::move(problem)};
        }
        written_ += piece.size();
        bytes = bytes.subspan(piece.size());
        if (afterPiece_) afterPiece_(written_);
    }
}

void ExtractedFileSink::close() {
    if (!opened_) openNow();
    if (std::string problem = file_.commit(); !problem.empty()) {
        throw WriteFailure{std::move(problem)};
    }
}

}  // namespace kob
