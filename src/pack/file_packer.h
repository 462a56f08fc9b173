// FilePacker: reads and encodes the files as the walk lists them, on a pool of workers when
// asked, and appends them to the writer in walk order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/payload_encode.h"
#include "pack/buffer_pool.h"
#include "pack/build_archive.h"
#include "pack/source_file.h"
#include "pack/source_walk.h"
#include "pack/walk_feed.h"
#include "pack/worker_gate.h"

namespace kob {

// Whether the writer stores every file as it is: version 1 or 2 with a method string that
// stores.
bool storesEveryFile(const ArchiveWriter& writer);

// Stored archives hold each file as it is: the listing alone shows whether they fit, so a
// build that cannot succeed fails as soon as the files listed so far overflow, before it
// writes up to 2 GiB in vain. Files listed without their sizes count theirs once they are
// opened, and the build fails as soon as the appending thread sees them overflow. Made on the
// build's thread; used on the walk's, the workers' and the appending one.
class StoredFit {
  public:
    explicit StoredFit(const ArchiveWriter& writer);
    // Counts a listed file, unless it was listed without its size. Throws ErrorCode::limit
    // once the files counted so far cannot fit.
    void add(const SourceFile& file);
    // What the file adds to the archive; 0 for one that will be skipped anyway (a name too
    // long, or 2 GiB or more) and in an archive that codes.
    std::uint64_t share(const SourceFile& file) const noexcept;
    // Counts the shares of files listed without their sizes, once they are open and their
    // sizes set. Workers count a part's files at once: a count per file on one shared
    // counter had every worker wait for its cache line.
    void addOpened(std::uint64_t shares) noexcept;
    // Throws ErrorCode::limit when the files counted so far cannot fit.
    void check() const;

  private:
    std::string path_;
    ArchiveVersion version_;
    bool storedOnly_;
    std::atomic<std::uint64_t> size_;
};

class FilePacker {
  public:
    struct Options {
        unsigned jobs = 1;
        bool listEntries = true;  // list each entry in the report, not only count them
        // Files never to take (the archive being written, the one it replaces): looked for
        // again once a file listed without its size is open, in case its name led elsewhere
        // than the listing told.
        std::vector<FileIdentity> skipIdentities;
        // A stored build's, to count the sizes of files listed without them.
        StoredFit* fit = nullptr;
    };
    FilePacker(WalkFeed& feed, ArchiveWriter& writer, const BuildHooks& hooks, Options options);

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
        std::uint64_t openedShares = 0;  // of the files opened for the part being filled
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
    // A batch's files, and what became of each: short when stopped. A batch whose files hold
    // more than the bytes that close one comes in parts, each with a run of its own.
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

    // Hands on a part of a batch that more parts follow; false once nobody takes them.
    using HandOn = std::function<bool(BatchResult&&)>;
    BatchResult newPart(std::size_t files);
    // Counts the shares of the part's opened files, before the appending thread may see it.
    void countOpened(Scratch& scratch) const noexcept;
    // Processes the batch's files; returns its last part, after handing on any before it.
    BatchResult processBatch(WalkFeed::Batch&& batch, Scratch& scratch, const HandOn& handOn);
    // Runs `work` on a result for `file`: what stops it reading or coding the file becomes
    // the result's problem.
    template <class Work>
    static FileResult guarded(const SourceFile& file, Work&& work);
    FileResult processFile(SourceFile& file, Scratch& scratch, ByteBuffer& run);
    // A file listed without its size: opened first, its size then set and telling which way
    // it goes.
    FileResult openedFile(SourceFile& file, Scratch& scratch, ByteBuffer& run);
    // A file below the streaming size, its payload appended to `run`.
    FileResult smallFile(const SourceFile& file, Scratch& scratch, ByteBuffer& run);
    // The same into `result`, reading from `opened` when it is given. Throws Error.
    void readSmall(const SourceFile& file, Scratch& scratch, ByteBuffer& run, FileResult& result,
                   SourceReader* opened);
    // Opens the file unless `opened` is given, and reads from the start.
    StreamPlan planStream(const SourceFile& file, Scratch& scratch, SourceReader* opened) const;
    void runInline(BuildReport& report);
    // False, having taken no batch, when the system would start none of the workers.
    bool runWorkers(BuildReport& report);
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
    // Takes the listing's totals while the walk goes on, once a part; throws what ended the walk.
    void refreshTotals();
    void reportProgress();
    [[noreturn]] void cancelled() const;

    WalkFeed& feed_;
    ArchiveWriter& writer_;
    const BuildHooks& hooks_;
    unsigned jobs_;
    bool listEntries_;
    std::vector<FileIdentity> skipIdentities_;
    StoredFit* fit_;
    bool storedOnly_;  // a stored version 1 or 2 archive: must fit the whole listing
    BuildProgress progress_;
    BufferPool pool_;
    Scratch appendScratch_;       // the appending thread's
    WorkerGate* gate_ = nullptr;  // while the workers run: widened by reads that wait for the disk
};

}  // namespace kob
