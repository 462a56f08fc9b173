// The build run: walk the tree, read and encode files (on a pool of workers when asked),
// append them in walk order, and replace the archive only when it is complete.
#include "build/build_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "archive/archive_writer.h"
#include "archive/methods.h"
#include "build/buffer_pool.h"
#include "build/ordered_results.h"
#include "build/source_file.h"

namespace kob {

namespace {

// What a worker makes of one listed file: an entry ready to append, or a problem.
struct FileResult {
    // When processFile returns, either this or `problem` is set, never both: the entry is assigned
    // as the last step of the try block, so a failure before it leaves the entry empty.
    std::optional<EncodedEntry> entry;
    std::optional<Problem> problem;
    // Stays 0 when the read fails, but keeps the size when the file was read and only its encoding
    // failed.
    std::uint64_t bytesRead = 0;
};

// Turns the failure of one file into a problem in its result, so that the run goes on with the
// next file. This also matters for the threads: an exception that left a worker's function would
// end the process.
FileResult processFile(const SourceFile& file, ArchiveVersion version,
                       std::string_view methodString, WorkBuffers& wb, BufferPool& pool) {
    FileResult result;
    try {
        std::vector<std::uint8_t> bytes = pool.acquire();
        readSourceFile(file.sourcePath, file.size, bytes);
        // Taken before `bytes` is moved into encodeEntry. The listed size would not do, since the
        // file may have changed since the walk.
        result.bytesRead = bytes.size();
        result.entry = encodeEntry(file.entryName, std::move(bytes), version, methodString, wb);
    } catch (const Error& e) {
        result.problem = Problem{file.sourcePath, e.what()};
    } catch (const std::bad_alloc&) {
        result.problem = Problem{file.sourcePath, "not enough memory to read and encode it"};
    }
    return result;
}

// Device and inode number of what `path` leads to. stat follows symbolic links, so a link gives
// the identity of its target. Nothing comes back when stat fails, as it does when no archive
// exists yet.
std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

// Files are handed to workers in batches of neighbours, so that a tree of many small files
// does not cost a lock round trip per file; a large file ends its batch, so a batch holds
// little more than one large file.
constexpr std::size_t kBatchFiles = 64;
// 4 MiB, counted in sizes as listed by the walk.
constexpr std::uint64_t kBatchBytes = std::uint64_t{4} << 20;

// A half-open range of indexes into the file list: `end` is one past the last file.
struct Batch {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Cuts the list into consecutive batches without gaps, none of them empty; an empty list gives
// none. For sizes of 1 MiB, 5 MiB and 10 bytes, the second file brings the sum to 6 MiB and closes
// {0, 2}, and the third closes {2, 3} as the last file.
std::vector<Batch> batchesOf(const std::vector<SourceFile>& files) {
    std::vector<Batch> batches;
    std::size_t begin = 0;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        bytes += files[i].size;
        // `i + 1 - begin` counts the files including this one. The last condition closes the
        // remainder: 130 tiny files give batches of 64, 64 and 2.
        if (i + 1 - begin == kBatchFiles || bytes >= kBatchBytes || i + 1 == files.size()) {
            batches.push_back({begin, i + 1});
            begin = i + 1;
            bytes = 0;
        }
    }
    return batches;
}

std::string notWritten(const std::string& why, const std::string& archivePath) {
    return why + "; archive '" + archivePath + "' was not written";
}

Error cancelledError(const std::string& archivePath) {
    return Error(ErrorCode::cancelled, archivePath, notWritten("build cancelled", archivePath));
}

}  // namespace

// The calling thread alone walks, appends, fills the report and calls onProgress; workers just
// read and encode, and look at the stop token. An Error or a lack of memory ends up in
// `report.failure` instead of leaving as an exception.
BuildReport buildArchive(const BuildRequest& request, const BuildHooks& hooks) {
    BuildReport report;
    // Declared outside the try block so that the handlers can discard it, which they also do when
    // the version check fails before it was opened.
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
        // The walk has to come after openArchive: when the archive is built inside the source
        // folder, the walk would otherwise meet the file being written and list it as a source.
        walkOptions.skipIdentities.push_back(writer.fileIdentity());

        SourceWalker walker(std::move(walkOptions));
        walker.walk();
        report.problems = std::move(walker.problems());
        // Refers to the walker's own list, which the workers read too. The walker is declared
        // before them and therefore outlives them.
        const std::vector<SourceFile>& files = walker.files();

        BuildProgress progress;
        progress.filesTotal = files.size();
        for (const SourceFile& f : files) progress.bytesTotal += f.size;
        if (hooks.onProgress) hooks.onProgress(progress);

        // hardware_concurrency may return 0 when it cannot tell, hence the lower bound of 1.
        unsigned jobs =
            request.jobs == 0 ? std::max(1u, std::thread::hardware_concurrency()) : request.jobs;
        // No more jobs than files, yet at least one: 8 jobs for 3 files become 3, and for no files
        // 1, so that `window` is never 0.
        jobs = static_cast<unsigned>(
            std::min<std::size_t>(jobs, std::max<std::size_t>(files.size(), 1)));

        const std::vector<Batch> batches = batchesOf(files);
        // Four jobs give a window of 8 batches and a pool made for 12.
        const std::size_t window = 2 * static_cast<std::size_t>(jobs);
        BufferPool pool(window + jobs);
        // Used by the workers and by the single-job path. When a stop is requested it returns
        // fewer results than the batch has files, which the appending loop recognizes by the size.
        auto processBatch = [&](std::size_t b, WorkBuffers& wb) {
            std::vector<FileResult> out;
            out.reserve(batches[b].end - batches[b].begin);
            for (std::size_t i = batches[b].begin; i < batches[b].end; ++i) {
                if (hooks.stop.stop_requested()) break;
                out.push_back(processFile(files[i], version, request.methodString, wb, pool));
            }
            return out;
        };

        // Declared before the workers, so that they outlive the threads that use them.
        OrderedResults<std::vector<FileResult>> results(window);
        std::atomic<std::size_t> nextBatch{0};
        std::vector<std::jthread> workers;
        // Lets go of workers waiting for room when the loop below is left, above all by an
        // exception. Without it the destructors of the threads would join workers that nobody
        // wakes.
        struct StopOnExit {
            OrderedResults<std::vector<FileResult>>& results;
            ~StopOnExit() { results.stop(); }
        };
        if (jobs > 1) {
            for (unsigned w = 0; w < jobs; ++w) {
                workers.emplace_back([&] {
                    WorkBuffers wb;
                    while (true) {
                        // Hands each batch to one worker. The counter runs past the end, by one
                        // for each worker that finds nothing left, which does no harm.
                        const std::size_t b = nextBatch.fetch_add(1);
                        if (b >= batches.size() || !results.waitForRoom(b)) return;
                        results.put(b, processBatch(b, wb));
                    }
                });
            }
        }
        {
            StopOnExit stopper{results};
            WorkBuffers wb;
            for (std::size_t b = 0; b < batches.size(); ++b) {
                std::optional<std::vector<FileResult>> batch;
                if (jobs > 1) {
                    batch = results.take(b);
                } else {
                    batch = processBatch(b, wb);
                }
                // A missing or short batch is the trace of a stop. Appending a short one would
                // silently leave files out of the archive.
                if (hooks.stop.stop_requested() || !batch ||
                    batch->size() != batches[b].end - batches[b].begin) {
                    throw cancelledError(request.archivePath);
                }
                for (std::size_t k = 0; k < batch->size(); ++k) {
                    // Asked again for each file, as a batch can hold up to 64 of them.
                    if (hooks.stop.stop_requested()) throw cancelledError(request.archivePath);
                    const std::size_t i = batches[b].begin + k;
                    FileResult* result = &(*batch)[k];
                    if (result->problem) report.problems.push_back(std::move(*result->problem));
                    if (result->entry) {
                        const EntryRecord& record = writer.appendEntry(*result->entry);
                        // The payload has been appended by now, so its memory can serve a later
                        // processFile.
                        pool.release(std::move(result->entry->payload));
                        // Version 3 has a method text per entry, reported as "0" when empty; in
                        // the other versions the requested string stands for all entries.
                        report.entries.push_back(
                            {record.name,
                             version == ArchiveVersion::v3
                                 ? (record.methodText.empty() ? "0" : record.methodText)
                                 : request.methodString,
                             record.originalSize, record.storedSize});
                    }
                    report.bytesRead += result->bytesRead;
                    ++progress.filesDone;
                    // Adds the listed size, not the bytes read, so that the sum ends exactly at
                    // `bytesTotal` even when files changed or could not be read.
                    progress.bytesDone += files[i].size;
                    if (hooks.onProgress) {
                        progress.currentPath = files[i].sourcePath;
                        hooks.onProgress(progress);
                    }
                }
            }
        }
        workers.clear();  // joins

        report.archiveSize = writer.size();
        writer.closeArchive();
        // Set after closeArchive has returned: if closing throws, the handlers below still report
        // the archive as not written.
        report.written = true;
    } catch (const Error& e) {
        writer.discard();
        report.failure = e;
        report.written = false;
    } catch (const std::bad_alloc&) {
        writer.discard();
        report.failure = Error(ErrorCode::io, request.archivePath,
                               notWritten("not enough memory", request.archivePath));
        report.written = false;
    }
    // The entries appended before a failure are in no archive, so they are dropped; the problems
    // found stay in the report.
    if (!report.written) report.entries.clear();
    return report;
}

// Settings without a parameter here keep the defaults of BuildRequest, and no hooks are given.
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
