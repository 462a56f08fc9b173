// FilePacker: reads and encodes the listed files, on a pool of workers when asked, and
// appends them to the writer in walk order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "pack/buffer_pool.h"
#include "pack/build_archive.h"
#include "pack/source_walk.h"

namespace kob {

class FilePacker {
  public:
    FilePacker(const std::vector<SourceFile>& files, ArchiveWriter& writer, const BuildHooks& hooks,
               unsigned jobs);

    // Packs every file. Files that cannot be read or encoded become problems in `report`; the
    // entries go to `report.entries`. Throws Error for a failure of the archive itself,
    // ErrorCode::cancelled when the hooks ask to stop, and ErrorCode::limit before packing
    // anything when a stored archive cannot hold the files as listed.
    void run(BuildReport& report);

  private:
    // What a worker makes of one listed file: an entry ready to append, or a problem.
    struct FileResult {
        bool stream = false;  // left for the appending thread to copy piece by piece
        std::optional<EncodedEntry> entry;
        std::optional<SkippedPath> problem;
        std::uint64_t bytesRead = 0;
    };
    struct Batch {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    using BatchResult = std::vector<FileResult>;

    BatchResult processBatch(const Batch& batch, WorkBuffers& wb);
    FileResult processFile(const SourceFile& file, WorkBuffers& wb);
    void runInline(BuildReport& report);
    void runWorkers(BuildReport& report);
    void append(const Batch& batch, std::optional<BatchResult>&& result, BuildReport& report);
    void appendStreamed(const SourceFile& file, FileResult& result, BuildReport& report);
    // Stored archives hold each file as it is: the listing alone shows whether they fit, so
    // a build that cannot succeed fails before it writes up to 2 GiB in vain.
    void requireStoredFits() const;
    [[noreturn]] void cancelled() const;

    const std::vector<SourceFile>& files_;
    ArchiveWriter& writer_;
    const BuildHooks& hooks_;
    unsigned jobs_;
    bool streamLarge_;
    std::vector<Batch> batches_;
    BuildProgress progress_;
    BufferPool pool_;
};

}  // namespace kob
