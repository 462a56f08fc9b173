// The build run: walk the tree, read and encode files (on a pool of workers when asked),
// append them in walk order, and replace the archive only when it is complete.
#include "build/build_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "archive/archive_writer.h"
#include "archive/methods.h"
#include "build/source_file.h"

namespace kob {

namespace {

// What a worker makes of one listed file: an entry ready to append, or a problem.
struct FileResult {
    std::optional<EncodedEntry> entry;
    std::optional<Problem> problem;
    std::uint64_t bytesRead = 0;
};

FileResult processFile(const SourceFile& file, ArchiveVersion version,
                       std::string_view methodString, std::vector<FileIdentity>& skip,
                       WorkBuffers& wb) {
    FileResult result;
    try {
        std::vector<std::uint8_t> bytes;
        const FileIdentity identity = readSourceFile(file.sourcePath, bytes);
        if (std::find(skip.begin(), skip.end(), identity) != skip.end()) return result;
        result.bytesRead = bytes.size();
        result.entry = encodeEntry(file.entryName, std::move(bytes), version, methodString, wb);
    } catch (const Error& e) {
        result.problem = Problem{file.sourcePath, e.what()};
    } catch (const std::bad_alloc&) {
        result.problem = Problem{file.sourcePath, "not enough memory to read and encode it"};
    }
    return result;
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

// Hands file results from the workers to the appending thread in walk order, with at most
// `window` results in flight, so memory stays bounded whatever the tree.
class OrderedResults {
  public:
    explicit OrderedResults(std::size_t window) : slots_(window) {}

    // Worker side: blocks until index `i` fits the window; false when the build stopped.
    bool waitForRoom(std::size_t i) {
        std::unique_lock lock(mutex_);
        roomFreed_.wait(lock, [&] { return stopped_ || i < consumed_ + slots_.size(); });
        return !stopped_;
    }
    void put(std::size_t i, FileResult&& result) {
        {
            std::lock_guard lock(mutex_);
            slots_[i % slots_.size()] = std::move(result);
        }
        resultReady_.notify_all();
    }
    // Appending side: blocks until result `i` is there; nullopt when the build stopped.
    std::optional<FileResult> take(std::size_t i) {
        std::unique_lock lock(mutex_);
        auto& slot = slots_[i % slots_.size()];
        resultReady_.wait(lock, [&] { return stopped_ || slot.has_value(); });
        if (!slot) return std::nullopt;
        std::optional<FileResult> result = std::move(slot);
        slot.reset();
        ++consumed_;
        lock.unlock();
        roomFreed_.notify_all();
        return result;
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        roomFreed_.notify_all();
        resultReady_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable roomFreed_;
    std::condition_variable resultReady_;
    std::vector<std::optional<FileResult>> slots_;
    std::size_t consumed_ = 0;
    bool stopped_ = false;
};

Error cancelledError(const std::string& archivePath) {
    return Error(ErrorCode::cancelled, archivePath,
                 "build cancelled; archive '" + archivePath + "' was not written");
}

}  // namespace

BuildReport buildArchive(const BuildRequest& request, const BuildHooks& hooks) {
    BuildReport report;
    ArchiveWriter writer;
    try {
        if (request.version < 1 || request.version > 3) {
            throw Error(ErrorCode::invalidArgument, request.archivePath,
                        "archive version " + std::to_string(request.version) +
                            " does not exist; it is 1, 2 or 3");
        }
        const auto version = static_cast<ArchiveVersion>(request.version);

        WalkOptions walkOptions{request.sourceFolder, request.namePrefix, request.excludes, {}};
        // An archive already at the path is left out by identity, whatever name leads to it.
        if (auto existing = identityOf(request.archivePath))
            walkOptions.skipIdentities.push_back(*existing);

        writer.openArchive(request.archivePath, request.methodString, request.recordMethods,
                           version);
        walkOptions.skipIdentities.push_back(writer.fileIdentity());

        SourceWalker walker(std::move(walkOptions));
        walker.walk();
        report.problems = std::move(walker.problems());
        const std::vector<SourceFile>& files = walker.files();

        BuildProgress progress;
        progress.filesTotal = files.size();
        for (const SourceFile& f : files) progress.bytesTotal += f.size;
        if (hooks.onProgress) hooks.onProgress(progress);

        const std::vector<FileIdentity> skip = {writer.fileIdentity()};
        unsigned jobs =
            request.jobs == 0 ? std::max(1u, std::thread::hardware_concurrency()) : request.jobs;
        jobs = static_cast<unsigned>(
            std::min<std::size_t>(jobs, std::max<std::size_t>(files.size(), 1)));

        // Declared before the workers, so that they outlive the threads that use them.
        OrderedResults results(2 * static_cast<std::size_t>(jobs));
        std::atomic<std::size_t> nextIndex{0};
        std::vector<std::jthread> workers;
        auto work = [&](std::stop_token) {
            WorkBuffers wb;
            std::vector<FileIdentity> workerSkip = skip;
            while (true) {
                const std::size_t i = nextIndex.fetch_add(1);
                if (i >= files.size() || !results.waitForRoom(i)) return;
                results.put(i,
                            processFile(files[i], version, request.methodString, workerSkip, wb));
            }
        };
        struct StopOnExit {
            OrderedResults& results;
            ~StopOnExit() { results.stop(); }
        };
        if (jobs > 1) {
            for (unsigned w = 0; w < jobs; ++w) workers.emplace_back(work);
        }
        {
            StopOnExit stopper{results};
            WorkBuffers wb;
            std::vector<FileIdentity> inlineSkip = skip;
            for (std::size_t i = 0; i < files.size(); ++i) {
                if (hooks.stop.stop_requested()) throw cancelledError(request.archivePath);
                std::optional<FileResult> result;
                if (jobs > 1) {
                    result = results.take(i);
                } else {
                    result = processFile(files[i], version, request.methodString, inlineSkip, wb);
                }
                if (!result) throw cancelledError(request.archivePath);
                if (result->problem) report.problems.push_back(std::move(*result->problem));
                if (result->entry) {
                    const EntryRecord& record = writer.appendEntry(std::move(*result->entry));
                    report.entries.push_back(
                        {record.name,
                         version == ArchiveVersion::v3
                             ? (record.methodText.empty() ? "0" : record.methodText)
                             : request.methodString,
                         record.originalSize, record.storedSize});
                }
                report.bytesRead += result->bytesRead;
                ++progress.filesDone;
                progress.bytesDone += files[i].size;
                if (hooks.onProgress) {
                    progress.currentPath = files[i].sourcePath;
                    hooks.onProgress(progress);
                }
            }
        }
        workers.clear();  // joins

        report.archiveSize = writer.size();
        writer.closeArchive();
        report.written = true;
    } catch (const Error& e) {
        writer.discard();
        report.failure = e;
        report.written = false;
    } catch (const std::bad_alloc&) {
        writer.discard();
        report.failure =
            Error(ErrorCode::io, request.archivePath,
                  "not enough memory; archive '" + request.archivePath + "' was not written");
        report.written = false;
    }
    if (!report.written) report.entries.clear();
    return report;
}

BuildReport buildArchive(const std::string& sourceFolder, const std::string& namePrefix,
                         const std::string& archivePath, const std::string& methodString,
                         int version) {
    BuildRequest request;
    request.sourceFolder = sourceFolder;
    request.namePrefix = namePrefix;
    request.archivePath = archivePath;
    request.methodString = methodString;
    request.version = version;
    return buildArchive(request);
}

}  // namespace kob
