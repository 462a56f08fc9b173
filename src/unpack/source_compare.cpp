// SourceCompare: reads the source in step with the decoded pieces; after the entry, reads the
// rest of the source only to count it.
#include "unpack/source_compare.h"

#include <algorithm>

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/format.h"
#include "archive/skipped_path.h"

namespace kob {

// Each write() reads as many source bytes as it was given and compares the two, keeping only the
// first difference and both running sizes. finish(), called once after the last write, counts what
// is left of the source and turns that state into one outcome.
SourceCompare::SourceCompare(std::string path) : path_(path), reader_(std::move(path)) {
    sourcePiece_.resize(kSinkPieceSize);
}

std::size_t SourceCompare::readSource(std::size_t wanted) {
    std::size_t done = 0;
    if (!readProblem_.empty() || sourceEnded_) return 0;
    try {
        while (done < wanted) {
            const std::size_t n =
                reader_.read(std::span(sourcePiece_).subspan(done, wanted - done));
            // A read may return fewer bytes than asked, so only zero counts as the end.
            if (n == 0) {
                sourceEnded_ = true;
                break;
            }
            done += n;
        }
    } catch (const Error& e) {
        // Kept as text rather than thrown, so the entry still decodes to its end and finish()
        // reports the problem.
        readProblem_ = SkippedPath::from(path_, e).message();
    }
    sourceSize_ += done;
    return done;
}

void SourceCompare::write(std::span<const std::uint8_t> bytes) {
    const std::size_t got = readSource(bytes.size());
    if (!firstDifference_) {
        const auto at = std::mismatch(
            bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got), sourcePiece_.begin());
        if (at.first != bytes.begin() + static_cast<std::ptrdiff_t>(got)) {
            // Zero-based offset in the entry: with 100 bytes already compared, a mismatch at index
            // 5 gives 105. Source bytes that ran out are not a difference here; the sizes show
            // that.
            firstDifference_ = entrySize_ + static_cast<std::uint64_t>(at.first - bytes.begin());
        }
    }
    entrySize_ += bytes.size();
}

SourceCompare::Outcome SourceCompare::finish() {
    // The rest of the source, counted; a file that keeps growing is not followed for ever.
    while (readProblem_.empty() && !sourceEnded_ && sourceSize_ <= format::kMaxEntrySize) {
        readSource(sourcePiece_.size());
    }
    if (!readProblem_.empty()) return {readProblem_, {}};
    // Sizes come before content: a 10-byte entry against a 12-byte source is reported by length
    // even if byte 3 differs too.
    if (sourceSize_ != entrySize_) {
        return {{},
                std::to_string(entrySize_) + " bytes, but " + quotePath(path_) + " has " +
                    (sourceEnded_ ? "" : "more than ") + std::to_string(sourceSize_)};
    }
    if (firstDifference_) {
        return {
            {},
            "differs from " + quotePath(path_) + " at byte " + std::to_string(*firstDifference_)};
    }
    return {};
}

}  // namespace kob
