// FilePacker: batches of neighbouring files go to the workers; results come back in walk
// order through a bounded window, so memory stays bounded whatever the tree.
#include "pack/file_packer.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include "archive/entry_path.h"
#include "archive/format_rules.h"
#include "archive/methods.h"
#include "codecs/rle.h"
#include "pack/ordered_results.h"
#include "pack/source_file.h"

namespace kob {

namespace {

// Files from this size on go piece by piece: a whole large file read into memory, coded and
// written out again is out of the CPU's cache at every step, and its memory is fresh pages;
// streamed, a build's memory stays the same whatever the file sizes. A worker makes the
// passes that choose the method or count values; the appending thread reads the file once
// more, codes it and writes it.
constexpr std::uint64_t kStreamFrom = std::uint64_t{1} << 20;
constexpr std::size_t kPiece = std::size_t{1} << 20;
// Workers that a build which only stores starts with; each read that memory did not serve lets
// one more work, and all of them work where the system cannot tell. With the files in memory, the
// stored pack of 20,000 files of 4 KiB took 169.0 ms of CPU time with three workers, 182.2 with one
// per processor (15), in the same wall time (65 and 72 ms; tar 189.7 ms); 7,000 icons 68.8 against
// 84.1, 100,000 files 764 against 822 (21, 21 and 7 runs in turns). One worker took 159.7 ms but
// twice the wall time. From the disk, 15 took 0.29-0.31 s and 4 0.42-0.46 s.
constexpr unsigned kWarmReaders = 3;
// A batch's run: its files below the streaming size, up to the bytes that close a batch.
constexpr std::size_t kRunRoom = WalkFeed::kMaxBatchBytes + kStreamFrom;
static_assert(kRunRoom <= BufferPool::kKeptCapacity, "the pool must keep a batch's run");

}  // namespace

bool storesEveryFile(const ArchiveWriter& writer) {
    return writer.version() != ArchiveVersion::v3 && isStoredMethod(writer.methodString());
}

StoredFit::StoredFit(const ArchiveWriter& writer)
    : path_(writer.path()),
      version_(writer.version()),
      storedOnly_(storesEveryFile(writer)),
      size_(writer.size()) {}

std::uint64_t StoredFit::share(const SourceFile& file) const noexcept {
    if (!storedOnly_ || !nameLengthFits(file.entryName.size()) || !entrySizeFits(file.size))
        return 0;
    return file.size + format::entrySize(version_, file.entryName.size(), 0);
}

void StoredFit::add(const SourceFile& file) {
    if (!file.sizeKnown) return;
    size_ += share(file);
    check();
}

void StoredFit::addOpened(std::uint64_t shares) noexcept {
    if (shares != 0) size_ += shares;
}

void StoredFit::check() const {
    const std::uint64_t size = size_.load();
    if (!archiveSizeFits(size)) {
        throw archiveTooLarge(path_, "would be " + std::to_string(size) +
                                         " bytes long with the files listed, stored as they are");
    }
}

FilePacker::FilePacker(WalkFeed& feed, ArchiveWriter& writer, const BuildHooks& hooks,
                       Options options)
    : feed_(feed),
      writer_(writer),
      hooks_(hooks),
      jobs_(options.jobs),
      listEntries_(options.listEntries),
      skipIdentities_(std::move(options.skipIdentities)),
      fit_(options.fit),
      storedOnly_(storesEveryFile(writer)),
      pool_(3 * std::size_t{options.jobs}) {
    progress_.listing = true;
}

void FilePacker::refreshTotals() {
    if (!progress_.listing) return;
    const WalkFeed::Listed listed = feed_.listed();
    progress_.filesTotal = listed.files;
    progress_.bytesTotal = listed.bytes;
    progress_.listing = !listed.finished;
}

void FilePacker::reportProgress() {
    if (hooks_.onProgress) hooks_.onProgress(progress_);
}

void FilePacker::run(BuildReport& report) {
    refreshTotals();
    reportProgress();
    if (jobs_ <= 1 || !runWorkers(report)) runInline(report);
    // The last batch may have closed at its size before the walk was over: the last word must
    // carry the final totals.
    if (progress_.listing) {
        refreshTotals();
        reportProgress();
    }
}

FilePacker::StreamPlan FilePacker::planStream(const SourceFile& file, Scratch& scratch,
                                              SourceReader* opened) const {
    StreamPlan plan;
    plan.method = writer_.methodString();
    const bool v3 = writer_.version() == ArchiveVersion::v3;
    if (v3 && nameSelectsPrefix(file.entryName)) plan.method = "2";
    const std::string steps = codingSteps(plan.method);
    const bool trial = v3 && plan.method != "2";
    if (!trial && steps.find('2') == std::string::npos) return plan;

    std::optional<SourceReader> own;
    SourceReader& reader = opened != nullptr ? *opened : own.emplace(file);
    scratch.piece.resize(kPiece);
    // One pass: every piece read goes to `take`; the bytes read are counted.
    const auto pass = [&](const auto& take) {
        std::uint64_t length = 0;
        while (!hooks_.stop.stop_requested()) {
            const std::size_t n = reader.read(scratch.piece);
            if (n == 0) break;
            length += n;
            if (!entrySizeFits(length)) break;  // the last pass refuses it
            take(std::span<const std::uint8_t>(scratch.piece.data(), n));
        }
        plan.length = length;
    };
    bool first = true;
    if (trial) {
        RleSizeCounter counter;
        pass([&](std::span<const std::uint8_t> piece) { counter.feed(piece); });
        plan.trialSize = counter.finish();
        plan.method = *plan.trialSize < *plan.length ? "1" : "0";
        first = false;
    }
    const std::string coded = codingSteps(plan.method);
    for (std::size_t s = 0; s < coded.size(); ++s) {
        if (coded[s] != '2') continue;
        if (!first) reader.restart();
        first = false;
        PrefixCounts counts;
        scratch.encoder.start(coded, s, plan.tables, file.sourcePath);
        const auto count = [&](std::span<const std::uint8_t> d) { counts.feed(d); };
        pass([&](std::span<const std::uint8_t> piece) { scratch.encoder.feed(piece, count); });
        scratch.encoder.finish(count);
        plan.tables.push_back(counts);
    }
    return plan;
}

template <class Work>
FilePacker::FileResult FilePacker::guarded(const SourceFile& file, Work&& work) {
    FileResult result;
    try {
        work(result);
    } catch (const Error& e) {
        result.problem = SkippedPath::from(file.sourcePath, e);
    } catch (const std::bad_alloc&) {
        result.problem = SkippedPath{
            file.sourcePath, "not enough memory to read and encode it", {}, ErrorCode::outOfMemory};
    }
    return result;
}

FilePacker::FileResult FilePacker::processFile(SourceFile& file, Scratch& scratch,
                                               ByteBuffer& run) {
    if (!file.sizeKnown) return openedFile(file, scratch, run);
    // A file listed at 2 GiB or more goes the small files' way, whose read refuses it unread.
    if (file.size < kStreamFrom || !entrySizeFits(file.size)) return smallFile(file, scratch, run);
    return guarded(file,
                   [&](FileResult& result) { result.stream = planStream(file, scratch, nullptr); });
}

FilePacker::FileResult FilePacker::openedFile(SourceFile& file, Scratch& scratch, ByteBuffer& run) {
    return guarded(file, [&](FileResult& result) {
        SourceReader reader(file);  // refuses a file of 2 GiB or more unread
        file.sizeKnown = true;
        // The archive itself, where the listing gave another identity (some file systems'
        // listings do): left out as the walk leaves it out, nothing of it read or counted.
        if (std::find(skipIdentities_.begin(), skipIdentities_.end(), reader.identity()) !=
            skipIdentities_.end())
            return;
        file.size = reader.size();
        if (fit_ != nullptr) scratch.openedShares += fit_->share(file);
        if (file.size >= kStreamFrom) {
            result.stream = planStream(file, scratch, &reader);
        } else {
            readSmall(file, scratch, run, result, &reader);
        }
    });
}

FilePacker::FileResult FilePacker::smallFile(const SourceFile& file, Scratch& scratch,
                                             ByteBuffer& run) {
    return guarded(file,
                   [&](FileResult& result) { readSmall(file, scratch, run, result, nullptr); });
}

void FilePacker::readSmall(const SourceFile& file, Scratch& scratch, ByteBuffer& run,
                           FileResult& result, SourceReader* opened) {
    if (storedOnly_) {
        // As encodeEntry refuses it, before a byte is read. A file that has grown to
        // 2 GiB or more since it was listed is refused by the read.
        checkNameLength(file.entryName);
        // Once every worker works (the system could not tell, or the disk has served
        // enough reads), the reads no longer ask.
        WorkerGate* const gate = gate_;
        const bool ask = gate != nullptr && !gate->allOpen();
        platform::ReadFrom from = platform::ReadFrom::memory;
        platform::ReadFrom* const tell = ask ? &from : nullptr;
        result.bytesRead = opened != nullptr ? appendSourceFile(*opened, file, run, tell)
                                             : appendSourceFile(file, run, tell);
        if (from == platform::ReadFrom::disk) {
            gate->widen();
        } else if (from == platform::ReadFrom::unknown) {
            gate->openAll();
        }
        result.storedSize = static_cast<std::uint32_t>(result.bytesRead);
    } else {
        // Room for any file below the streaming size, so that the buffers the coding
        // passes around never grow again: grown to each larger file in turn, every
        // one of them was fresh memory.
        scratch.read.reserve(kStreamFrom + 1);
        if (opened != nullptr) {
            readSourceFile(*opened, file, scratch.read);
        } else {
            readSourceFile(file, scratch.read);
        }
        result.bytesRead = scratch.read.size();
        const std::size_t start = run.size();
        result.methodText = encodeEntryInto(file.entryName, scratch.read, writer_.version(),
                                            writer_.methodString(), scratch.wb, run);
        result.storedSize = static_cast<std::uint32_t>(run.size() - start);
        // A file that grew far beyond its listing would hold its memory to the end.
        if (scratch.read.capacity() > WorkBuffers::kKeptCapacity) ByteBuffer().swap(scratch.read);
    }
    result.inRun = true;
}

FilePacker::BatchResult FilePacker::newPart(std::size_t files) {
    BatchResult part;
    part.files.reserve(files);
    part.results.reserve(files);
    part.run = pool_.acquire();
    // Room for the largest part at once: grown by doubling, a run would be copied and fault
    // in fresh pages at every step. Pages that are never written cost nothing.
    part.run.reserve(kRunRoom);
    return part;
}

void FilePacker::countOpened(Scratch& scratch) const noexcept {
    if (fit_ != nullptr) fit_->addOpened(scratch.openedShares);
    scratch.openedShares = 0;
}

FilePacker::BatchResult FilePacker::processBatch(WalkFeed::Batch&& batch, Scratch& scratch,
                                                 const HandOn& handOn) {
    std::vector<SourceFile>& files = batch.files;
    // Read once: the feed's limits share a cache line with its lock, which the walk takes
    // for every file it lists.
    const std::uint64_t partBytes = feed_.limits().bytes;
    BatchResult out = newPart(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (hooks_.stop.stop_requested()) {
            // The part comes back with files that have no result: cancelled.
            std::move(files.begin() + static_cast<std::ptrdiff_t>(k), files.end(),
                      std::back_inserter(out.files));
            break;
        }
        out.results.push_back(processFile(files[k], scratch, out.run));
        out.files.push_back(std::move(files[k]));
        // Files that hold more than a batch's bytes (grown since they were listed, or listed
        // without their sizes) go on in another part, so that a batch holds at most two runs
        // (the part handed on and the one being filled) whatever its files hold.
        if (out.run.size() >= partBytes && k + 1 < files.size()) {
            countOpened(scratch);
            if (!handOn(std::move(out))) return {};  // stopped: nobody takes results any longer
            out = newPart(files.size() - k - 1);
        }
    }
    countOpened(scratch);
    return out;
}

void FilePacker::runInline(BuildReport& report) {
    Scratch scratch;
    const HandOn appendPart = [&](BatchResult&& part) {
        append(std::move(part), report);
        return true;
    };
    while (std::optional<WalkFeed::Batch> batch = feed_.nextBatch())
        append(processBatch(std::move(*batch), scratch, appendPart), report);
    feed_.waitFinished();  // what ended the walk, if anything did
}

bool FilePacker::runWorkers(BuildReport& report) {
    // Declared before the workers, so that they outlive the threads that use them.
    // Two results in flight for each worker at work: a window for all of them while only a few
    // work let those few run ahead, and the runs they filled were out of the caches by the time
    // the appending thread wrote them.
    const unsigned working = storedOnly_ ? std::min(kWarmReaders, jobs_) : jobs_;
    OrderedResults<BatchResult> results(2 * std::size_t{jobs_}, 2);
    // Shut while the workers start: the system may refuse some of them, and the gate and the
    // window open to those that started.
    WorkerGate gate(0, jobs_, [&results](unsigned open) { results.widen(2 * std::size_t{open}); });
    gate_ = &gate;
    struct ForgetGate {  // once the workers, declared after it, are joined
        WorkerGate*& gate;
        ~ForgetGate() { gate = nullptr; }
    } forgetGate{gate_};
    // What ended a worker other than a file's own failure (memory running out, say): the
    // build's thread rethrows it, since on the worker's own thread it would end the process.
    std::mutex failureLock;
    std::exception_ptr workerFailure;
    std::vector<std::jthread> workers;
    workers.reserve(jobs_);
    struct StopOnExit {
        OrderedResults<BatchResult>& results;
        WalkFeed& feed;
        WorkerGate& gate;
        const std::vector<std::jthread>& workers;
        ~StopOnExit() {  // also on an exception: frees waiting workers
            results.stop();
            // Without a worker the feed stays for the build's own thread to read.
            if (!workers.empty()) feed.abandon();
            gate.shut();
        }
    } stopper{results, feed_, gate, workers};
    try {
        for (unsigned w = 0; w < jobs_; ++w) {
            if (hooks_.beforeThreadStart) hooks_.beforeThreadStart();
            workers.emplace_back([&, w] {
                try {
                    if (!gate.waitFor(w)) return;
                    Scratch scratch;
                    while (std::optional<WalkFeed::Batch> batch = feed_.nextBatch()) {
                        if (hooks_.onWorkerBatch) hooks_.onWorkerBatch();
                        const std::size_t b = batch->index;
                        if (!results.waitForRoom(b)) return;
                        const HandOn handOn = [&](BatchResult&& part) {
                            return results.putPart(b, std::move(part));
                        };
                        results.put(b, processBatch(std::move(*batch), scratch, handOn));
                    }
                } catch (...) {
                    {
                        const std::lock_guard lock(failureLock);
                        if (!workerFailure) workerFailure = std::current_exception();
                    }
                    results.stop();  // the build's thread, waiting for this batch, gives up
                }
            });
        }
    } catch (const std::system_error& e) {
        // The system starts no more threads (a limit on processes, or no memory for another
        // stack). Ending the build for it would give up what the workers that did start can
        // do: they take the batches as more of them would, and the archive is the same.
        report.workerShortfall =
            WorkerShortfall{jobs_, static_cast<unsigned>(workers.size()), e.code().message()};
    }
    const auto started = static_cast<unsigned>(workers.size());
    if (started == 0) return false;  // the build's own thread reads, as with one job
    gate.started(started, std::min(working, started));
    const auto rethrowWorkerFailure = [&] {
        const std::lock_guard lock(failureLock);
        if (workerFailure) std::rethrow_exception(workerFailure);
    };
    for (std::size_t b = 0; feed_.waitForBatch(b); ++b) {
        for (bool last = false; !last;) {
            std::optional<BatchResult> part = results.take(b, &last);
            if (!part) rethrowWorkerFailure();
            append(std::move(part), report);
        }
    }
    rethrowWorkerFailure();
    return true;
}

void FilePacker::append(std::optional<BatchResult>&& result, BuildReport& report) {
    if (!result || result->results.size() != result->files.size()) cancelled();
    // The listing's totals once a part, not once a file: the feed's lock is the one the walk
    // takes for every file it lists and the workers for every batch.
    refreshTotals();
    // Files listed without their sizes have counted them since they were opened.
    if (fit_ != nullptr) fit_->check();
    // Once the listing is complete the report's list gets its room at once, instead of
    // growing by copies.
    if (listEntries_ && !progress_.listing && report.entries.capacity() < progress_.filesTotal)
        report.entries.reserve(progress_.filesTotal);
    std::vector<EntryRecord> run;  // the records of the files of the run being appended
    std::size_t runNext = 0;
    std::size_t runAt = 0;
    for (std::size_t k = 0; k < result->results.size(); ++k) {
        if (hooks_.stop.stop_requested()) cancelled();
        FileResult& file = result->results[k];
        SourceFile& source = result->files[k];
        const std::uint64_t fileStartBytes = progress_.bytesDone;
        if (file.stream && storedOnly_ && progress_.listing) {
            // A stored build that may not fit finds out from the whole listing: a large file
            // is not written in vain while the walk, which is usually far ahead, still lists.
            feed_.waitFinished();
            refreshTotals();
            if (fit_ != nullptr) fit_->check();
        }
        if (file.stream) appendStreamed(source, file, report);
        if (file.problem) report.problems.push_back(std::move(*file.problem));
        if (file.inRun) {
            if (runNext == run.size()) {
                run = appendRun(*result, k, runAt);
                runNext = 0;
            }
            addToReport(std::move(run[runNext++]), report);
        }
        report.bytesRead += file.bytesRead;
        source.folder.reset();  // its last read is done: the folder may close
        ++progress_.filesDone;
        progress_.bytesDone = fileStartBytes + source.size;
        progress_.currentPath = source.sourcePath;
        reportProgress();
    }
    pool_.release(std::move(result->run));
}

std::vector<EntryRecord> FilePacker::appendRun(BatchResult& result, std::size_t first,
                                               std::size_t& runAt) {
    // Files that became problems hold nothing in the run and do not end it; a streamed file
    // does, as its bytes go between.
    std::vector<ArchiveWriter::RunEntry> entries;
    std::size_t length = 0;
    for (std::size_t k = first; k < result.results.size(); ++k) {
        FileResult& file = result.results[k];
        if (file.stream) break;
        if (!file.inRun) continue;
        entries.push_back({std::move(result.files[k].entryName), std::move(file.methodText),
                           file.storedSize, static_cast<std::uint32_t>(file.bytesRead)});
        length += file.storedSize;
    }
    const std::span<const std::uint8_t> payloads(result.run.data() + runAt, length);
    runAt += length;
    return writer_.appendRun(entries, payloads);
}

void FilePacker::appendStreamed(const SourceFile& file, FileResult& result, BuildReport& report) {
    const StreamPlan& plan = *result.stream;
    const bool v3 = writer_.version() == ArchiveVersion::v3;
    Scratch& scratch = appendScratch_;
    const std::string steps = codingSteps(plan.method);
    std::optional<SourceReader> reader;
    try {
        // The last rank-prefix step's counts are first judged here: a file too large for its
        // code is skipped, as any file that cannot be held is, not the end of the build.
        scratch.encoder.start(steps, steps.size(), plan.tables, file.sourcePath);
        reader.emplace(file);
    } catch (const Error& e) {
        result.problem = SkippedPath::from(file.sourcePath, e);
        return;
    }
    scratch.piece.resize(kPiece);
    const std::uint64_t startBytes = progress_.bytesDone;
    std::optional<SkippedPath> readProblem;
    StoredAppend appended;
    try {
        appended = writer_.appendStreamed(
            file.entryName, v3 && !isStoredMethod(plan.method) ? plan.method : std::string(),
            [&](ArchiveWriter::PayloadOut& out) -> std::optional<std::uint64_t> {
                const auto write = [&](std::span<const std::uint8_t> d) { out.write(d); };
                std::uint64_t length = 0;
                while (true) {
                    if (hooks_.stop.stop_requested()) cancelled();
                    std::size_t n = 0;
                    try {
                        n = reader->read(scratch.piece);
                    } catch (const Error& e) {
                        readProblem = SkippedPath::from(file.sourcePath, e);
                        throw;
                    }
                    if (n == 0) break;
                    length += n;
                    if (!entrySizeFits(length)) return length;  // the writer refuses it
                    scratch.encoder.feed(std::span<const std::uint8_t>(scratch.piece.data(), n),
                                         write);
                    // Progress within the file, so that a large file does not look stuck.
                    progress_.bytesDone = startBytes + std::min(length, file.size);
                    progress_.currentPath = file.sourcePath;
                    reportProgress();
                }
                scratch.encoder.finish(write);
                // The file changed between the passes: what was written is no entry of the
                // bytes read (or not the one a whole read would make); start again whole.
                const bool changed =
                    !scratch.encoder.matchedCounts() || (plan.length && *plan.length != length) ||
                    (plan.trialSize && plan.method == "1" && *plan.trialSize != out.length());
                if (changed) return std::nullopt;
                return length;
            });
    } catch (const Error&) {
        if (!readProblem) throw;
        result.problem = std::move(readProblem);
        return;
    }
    if (appended.skipped) {
        // The writer names the entry; the report names the file it came from.
        appended.skipped->path = file.sourcePath;
        result.problem = std::move(appended.skipped);
        return;
    }
    if (!appended.record) {
        progress_.bytesDone = startBytes;
        appendWhole(file, result, report);  // rare
        return;
    }
    result.bytesRead = appended.record->originalSize;
    addToReport(std::move(*appended.record), report);
}

void FilePacker::appendWhole(const SourceFile& file, FileResult& result, BuildReport& report) {
    std::optional<EncodedEntry> entry;
    FileResult whole = guarded(file, [&](FileResult& read) {
        ByteBuffer bytes = pool_.acquire();
        readSourceFile(file, bytes);
        read.bytesRead = bytes.size();
        entry = encodeEntry(file.entryName, std::move(bytes), writer_.version(),
                            writer_.methodString(), appendScratch_.wb);
    });
    if (whole.problem) {
        result.problem = std::move(whole.problem);
        return;
    }
    result.bytesRead = whole.bytesRead;
    addToReport(writer_.appendEntry(*entry), report);
    pool_.release(std::move(entry->payload));
}

void FilePacker::addToReport(EntryRecord&& record, BuildReport& report) const {
    ++report.entryCount;
    if (!listEntries_) return;
    report.entries.push_back(
        {std::move(record.name),
         entryMethod(writer_.version(), record.methodText, writer_.methodString()),
         record.originalSize, record.storedSize});
}

void FilePacker::cancelled() const {
    throw buildCancelled(writer_.path());
}

}  // namespace kob
