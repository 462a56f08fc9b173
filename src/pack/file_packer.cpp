// FilePacker: batches of neighbouring files go to the workers; results come back in walk
// order through a bounded window, so memory stays bounded whatever the tree.
#include "pack/file_packer.h"

#include <atomic>
#include <thread>

#include "archive/entry_path.h"
#include "archive/format_rules.h"
#include "archive/methods.h"
#include "pack/ordered_results.h"
#include "pack/source_file.h"

namespace kob {

namespace {

// Batches spare a tree of many small files a lock round trip per file; a large file ends
// its batch, so a batch holds little more than one large file.
constexpr std::size_t kBatchFiles = 64;
constexpr std::uint64_t kBatchBytes = std::uint64_t{4} << 20;

// In a stored archive, files from this size on are copied piece by piece by the appending
// thread: a whole large file read into memory and written out again is out of the CPU's cache
// by the time it is written, which made such copies several times slower than streaming.
constexpr std::uint64_t kStreamFrom = std::uint64_t{1} << 20;

}  // namespace

FilePacker::FilePacker(const std::vector<SourceFile>& files, ArchiveWriter& writer,
                       const BuildHooks& hooks, unsigned jobs)
    : files_(files),
      writer_(writer),
      hooks_(hooks),
      jobs_(jobs),
      streamLarge_(writer.version() != ArchiveVersion::v3 && isStoredMethod(writer.methodString())),
      pool_(3 * std::size_t{jobs}) {
    std::size_t begin = 0;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        bytes += files[i].size;
        progress_.bytesTotal += files[i].size;
        if (i + 1 - begin == kBatchFiles || bytes >= kBatchBytes || i + 1 == files.size()) {
            batches_.push_back({begin, i + 1});
            begin = i + 1;
            bytes = 0;
        }
    }
    progress_.filesTotal = files.size();
}

void FilePacker::requireStoredFits() const {
    // Files that will be skipped anyway do not count: a name too long, or listed too large.
    std::uint64_t size = writer_.size();
    for (const SourceFile& file : files_) {
        if (!nameLengthFits(file.entryName.size()) || !entrySizeFits(file.size)) continue;
        size += file.size + format::entrySize(writer_.version(), file.entryName.size(), 0);
    }
    if (!archiveSizeFits(size)) {
        throw archiveTooLarge(writer_.path(),
                              "would be " + std::to_string(size) +
                                  " bytes long with the files listed, stored as they are");
    }
}

void FilePacker::run(BuildReport& report) {
    if (streamLarge_) requireStoredFits();
    if (hooks_.onProgress) hooks_.onProgress(progress_);
    if (jobs_ > 1) {
        runWorkers(report);
    } else {
        runInline(report);
    }
}

FilePacker::FileResult FilePacker::processFile(const SourceFile& file, WorkBuffers& wb) {
    FileResult result;
    // A file listed at 2 GiB or more goes the whole-file way, which refuses it unread.
    if (streamLarge_ && file.size >= kStreamFrom && entrySizeFits(file.size)) {
        result.stream = true;
        return result;
    }
    try {
        ByteBuffer bytes = pool_.acquire();
        readSourceFile(file.sourcePath, file.size, bytes);
        result.bytesRead = bytes.size();
        result.entry = encodeEntry(file.entryName, std::move(bytes), writer_.version(),
                                   writer_.methodString(), wb);
    } catch (const Error& e) {
        result.problem = SkippedPath::from(file.sourcePath, e);
    } catch (const std::bad_alloc&) {
        result.problem = SkippedPath{
            file.sourcePath, "not enough memory to read and encode it", {}, ErrorCode::outOfMemory};
    }
    return result;
}

FilePacker::BatchResult FilePacker::processBatch(const Batch& batch, WorkBuffers& wb) {
    BatchResult out;
    out.reserve(batch.end - batch.begin);
    for (std::size_t i = batch.begin; i < batch.end; ++i) {
        if (hooks_.stop.stop_requested()) break;  // the batch comes back short: cancelled
        out.push_back(processFile(files_[i], wb));
    }
    return out;
}

void FilePacker::runInline(BuildReport& report) {
    WorkBuffers wb;
    for (const Batch& batch : batches_) append(batch, processBatch(batch, wb), report);
}

void FilePacker::runWorkers(BuildReport& report) {
    // Declared before the workers, so that they outlive the threads that use them.
    OrderedResults<BatchResult> results(2 * std::size_t{jobs_});
    std::atomic<std::size_t> nextBatch{0};
    std::vector<std::jthread> workers;
    struct StopOnExit {
        OrderedResults<BatchResult>& results;
        ~StopOnExit() { results.stop(); }  // also on an exception: frees waiting workers
    } stopper{results};
    for (unsigned w = 0; w < jobs_; ++w) {
        workers.emplace_back([&] {
            WorkBuffers wb;
            while (true) {
                const std::size_t b = nextBatch.fetch_add(1);
                if (b >= batches_.size() || !results.waitForRoom(b)) return;
                results.put(b, processBatch(batches_[b], wb));
            }
        });
    }
    for (std::size_t b = 0; b < batches_.size(); ++b) append(batches_[b], results.take(b), report);
}

void FilePacker::append(const Batch& batch, std::optional<BatchResult>&& result,
                        BuildReport& report) {
    if (!result || result->size() != batch.end - batch.begin) cancelled();
    for (std::size_t k = 0; k < result->size(); ++k) {
        if (hooks_.stop.stop_requested()) cancelled();
        FileResult& file = (*result)[k];
        if (file.stream) appendStreamed(files_[batch.begin + k], file, report);
        if (file.problem) report.problems.push_back(std::move(*file.problem));
        if (file.entry) {
            const EntryRecord& record = writer_.appendEntry(*file.entry);
            pool_.release(std::move(file.entry->payload));
            report.entries.push_back(
                {record.name,
                 entryMethod(writer_.version(), record.methodText, writer_.methodString()),
                 record.originalSize, record.storedSize});
        }
        report.bytesRead += file.bytesRead;
        const SourceFile& source = files_[batch.begin + k];
        ++progress_.filesDone;
        progress_.bytesDone += source.size;
        if (hooks_.onProgress) {
            progress_.currentPath = source.sourcePath;
            hooks_.onProgress(progress_);
        }
    }
}

void FilePacker::appendStreamed(const SourceFile& file, FileResult& result, BuildReport& report) {
    std::optional<SourceReader> reader;
    try {
        reader.emplace(file.sourcePath);
    } catch (const Error& e) {
        result.problem = SkippedPath::from(file.sourcePath, e);
        return;
    }
    StoredAppend appended = writer_.appendStored(
        file.entryName, [&](std::span<std::uint8_t> piece) { return reader->read(piece); });
    if (appended.skipped) {
        // The writer names the entry; the report names the file it came from.
        appended.skipped->path = file.sourcePath;
        result.problem = std::move(appended.skipped);
        return;
    }
    const EntryRecord& record = *appended.record;
    result.bytesRead = record.originalSize;
    report.entries.push_back({record.name, "0", record.originalSize, record.storedSize});
}

void FilePacker::cancelled() const {
    throw Error(ErrorCode::cancelled, writer_.path(),
                "build cancelled; archive " + quoteName(writer_.path()) + " was not written");
}

}  // namespace kob
