// FilePacker: reads and encodes the listed files, on a pool of workers when asked, and
// appends them to the writer in walk order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/payload_encode.h"
#include "pack/buffer_pool.h"
#include "pack/build_archive.h"
#include "pack/source_walk.h"

namespace kob {

class FilePacker {
  public:
    FilePacker(std::vector<SourceFile>& files, ArchiveWriter& writer, const BuildHooks& hooks,
               unsigned jobs);

    // Packs every file. Files that cannot be read or encoded become problems in `report`; the
    // entries go to `report.entries`. Throws Error for a failure of the archive itself,
    // ErrorCode::cancelled when the hooks ask to stop, and ErrorCode::limit before packing
    // anything when a stored archive cannot hold the files as listed.
    void run(BuildReport& report);

  private:
    // What the first passes over a large file found, for the appending thread to code it in
    // pieces on the last pass.
    struct StreamPlan {
        std::string method;                      // the method string to apply
        std::vector<PrefixCounts> tables;        // the counts of each rank-prefix step's input
        std::optional<std::uint64_t> length;     // the bytes the passes read, when they read
        std::optional<std::uint64_t> trialSize;  // version 3: the run-length stream's length
    };
    // What a worker keeps for the whole build.
    struct Scratch {
        WorkBuffers wb;
        ByteBuffer piece;
        PayloadEncoder encoder;
    };
    // What a worker makes of one listed file: an entry ready to append, or a problem.
    struct FileResult {
        std::optional<StreamPlan> stream;  // left for the appending thread to code in pieces
        std::optional<EncodedEntry> entry;
        std::optional<SkippedPath> problem;
        std::uint64_t bytesRead = 0;
    };
    struct Batch {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    using BatchResult = std::vector<FileResult>;

    BatchResult processBatch(const Batch& batch, Scratch& scratch);
    FileResult processFile(const SourceFile& file, Scratch& scratch);
    FileResult wholeFile(const SourceFile& file, WorkBuffers& wb);
    StreamPlan planStream(const SourceFile& file, Scratch& scratch) const;
    void runInline(BuildReport& report);
    void runWorkers(BuildReport& report);
    void append(const Batch& batch, std::optional<BatchResult>&& result, BuildReport& report);
    void appendStreamed(const SourceFile& file, FileResult& result, BuildReport& report);
    // Stored archives hold each file as it is: the listing alone shows whether they fit, so
    // a build that cannot succeed fails before it writes up to 2 GiB in vain.
    void requireStoredFits() const;
    [[noreturn]] void cancelled() const;

    std::vector<SourceFile>& files_;  // each file's folder is let go once it is appended
    ArchiveWriter& writer_;
    const BuildHooks& hooks_;
    unsigned jobs_;
    bool storedOnly_;
    std::vector<Batch> batches_;
    BuildProgress progress_;
    BufferPool pool_;
    Scratch appendScratch_;  // the appending thread's
};

}  // namespace kob
