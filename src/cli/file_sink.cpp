// ExtractedFileSink: the decoder's pieces handed on to the file being extracted.
#include "cli/file_sink.h"

#include <utility>

namespace kob::cli {

// Passes decoded pieces to a file opened at the first write, or at close when no piece came, so
// that an empty entry still gets its file. The open callback, write and commit report by text:
// empty means success, anything else is thrown as WriteFailure.
ExtractedFileSink::ExtractedFileSink(ExtractedFile& file, std::function<std::string()> open,
                                     std::function<void()> afterWrite)
    : file_(file), open_(std::move(open)), afterWrite_(std::move(afterWrite)) {}

void ExtractedFileSink::openNow() {
    // Set before the call, so that open_ runs at most once.
    opened_ = true;
    if (std::string problem = open_(); !problem.empty()) throw WriteFailure{std::move(problem)};
}

void ExtractedFileSink::write(std::span<const std::uint8_t> bytes) {
    if (!opened_) openNow();
    if (std::string problem = file_.write(bytes); !problem.empty()) {
        throw WriteFailure{std::move(problem)};
    }
    written_ += bytes.size();
    if (afterWrite_) afterWrite_();
}

void ExtractedFileSink::close() {
    if (!opened_) openNow();
    if (std::string problem = file_.commit(); !problem.empty()) {
        throw WriteFailure{std::move(problem)};
    }
}

}  // namespace kob::cli
