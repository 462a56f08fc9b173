// FilePacker: reads and encodes the files as the walk lists them, on a pool of workers when
// asked, and appends them to the writer in walk order.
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
#include "pack/walk_feed.h"
#include "pack/worker_gate.h"

namespace kob {

// Whether the writer stores every file as it is: version 1 or 2 with a method string that
// stores.
bool storesEveryFile(const ArchiveWriter& writer);

// Stored archives hold each file as it is: the listing alone shows whether they fit, so a
// build that cannot succeed fails as soon as the files listed so far overflow, before it
// writes up to 2 GiB in vain. Made on the build's thread, used on the walk's.
class StoredFit {
  public:
    explicit StoredFit(const ArchiveWriter& writer);
    // Throws ErrorCode::limit once the files added so far cannot fit.
    void add(const SourceFile& file);

  private:
    std::string path_;
    ArchiveVersion version_;
    bool storedOnly_;
    std::uint64_t size_;
};

class FilePacker {
  public:
    // `listEntries`: list each entry in the report, not only count them.
    FilePacker(WalkFeed& feed, ArchiveWriter& writer, const BuildHooks& hooks, unsigned jobs,
               bool listEntries);

    // Packs every file the feed hands on. Files that cannot be read or encoded become problems
    // in `report`; the entries are counted and, when asked, listed there. Throws Error for a
    // failure of the archive itself, what ended the walk, and ErrorCode::cancelled when the hooks
    // ask to stop.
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
        ByteBuffer read;  // a small file's bytes, read whole to be coded
        PayloadEncoder encoder;
    };
    // What a worker makes of one listed file: a payload in the batch's run, a plan for the
    // appending thread, or a problem.
    struct FileResult {
        std::optional<StreamPlan> stream;  // left for the appending thread to code in pieces
        std::optional<SkippedPath> problem;
        std::uint64_t bytesRead = 0;
        // The entry's payload is next in the batch's run: storedSize bytes, with methodText.
        bool inRun = false;
        std::uint32_t storedSize = 0;
        std::string methodText;
    };
    // A batch's files, and what became of each: short when stopped.
    struct BatchResult {
        std::vector<SourceFile> files;
        std::vector<FileResult> results;
        // The payloads of the batch's files below the streaming size, back to back, as the
        // archive holds them. One buffer per batch, kept from batch to batch, is written with
        // one call, where a buffer per file was fresh memory, a copy into the archive's
        // buffer and an allocation and free for every file. Stored archives read the files
        // straight into it.
        ByteBuffer run;
    };

    BatchResult processBatch(WalkFeed::Batch&& batch, Scratch& scratch);
    // Runs `work` on a result for `file`: what stops it reading or coding the file becomes
    // the result's problem.
    template <class Work>
    static FileResult guarded(const SourceFile& file, Work&& work);
    FileResult processFile(const SourceFile& file, Scratch& scratch, ByteBuffer& run);
    // A file below the streaming size, its payload appended to `run`.
    FileResult smallFile(const SourceFile& file, Scratch& scratch, ByteBuffer& run);
    StreamPlan planStream(const SourceFile& file, Scratch& scratch) const;
    void runInline(BuildReport& report);
    void runWorkers(BuildReport& report);
    void append(std::optional<BatchResult>&& result, BuildReport& report);
    // Appends the files of the run from result.files[first] on, up to the next file that is
    // not in it, and gives back their records; `runAt` is where they start in the run.
    std::vector<EntryRecord> appendRun(BatchResult& result, std::size_t first, std::size_t& runAt);
    void appendStreamed(const SourceFile& file, FileResult& result, BuildReport& report);
    // Reads `file` whole, codes it and appends it: for a file that changed between the passes
    // of its streamed coding.
    void appendWhole(const SourceFile& file, FileResult& result, BuildReport& report);
    // Lists an appended entry in the report, taking the record's name.
    void addToReport(EntryRecord&& record, BuildReport& report) const;
    // Takes the listing's totals while the walk goes on; throws what ended the walk.
    void refreshTotals();
    void reportProgress();
    [[noreturn]] void cancelled() const;

    WalkFeed& feed_;
    ArchiveWriter& writer_;
    const BuildHooks& hooks_;
    unsigned jobs_;
    bool listEntries_;
    bool storedOnly_;  // a stored version 1 or 2 archive: must fit the whole listing
    BuildProgress progress_;
    BufferPool pool_;
    Scratch appendScratch_;       // the appending thread's
    WorkerGate* gate_ = nullptr;  // while the workers run: widened by reads that wait for the disk
};

}  // namespace kob
