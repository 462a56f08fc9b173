// The extraction run: choose the entries, settle the method string, open the destination, then
// write each entry that extraction does not refuse through its own temporary file.
#include "unpack/extract_archive.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "archive/entry_path.h"
#include "archive/path_text.h"
#include "archive/refused_entries.h"
#include "platform/names.h"
#include "unpack/destination_folder.h"
#include "unpack/entry_path_names.h"
#include "unpack/entry_selection.h"
#include "unpack/extracted_file.h"
#include "unpack/file_sink.h"
#include "unpack/open_folders.h"

namespace kob {

namespace {

// Thrown from inside a file's pieces when a stop is requested, so that the file is discarded.
struct Cancelled {};

// Writes the file `components` below the folders' root, its bytes handed by `produce` to the
// sink it is given; returns why the destination could not take it (empty when written), and
// the bytes written in `written`. The file and its folders are started when the first bytes
// arrive, so an entry refused before them leaves nothing behind. An exception from `produce`
// (an entry that does not decode) or from `afterPiece` discards what was written and passes
// on; a file that would have been replaced stays as it was. `forced` is given with --force:
// the files written so far, which are not replaced.
std::string writeBelow(OpenFolders& folders, const std::vector<std::string>& components,
                       WrittenFiles* forced, bool lookFirst,
                       const std::function<void(ByteSink&)>& produce,
                       const std::function<void(std::uint64_t)>& afterPiece,
                       std::uint64_t& written) {
    ExtractedFile file;
    ExtractedFileSink sink(
        file, [&](bool whole) { return file.open(folders, components, forced, lookFirst, whole); },
        afterPiece);
    try {
        produce(sink);
        sink.close();
    } catch (const WriteFailure& failure) {
        return failure.cause;
    }
    written = sink.written();
    return {};
}

Error cancelledError(const std::string& archive) {
    return Error(ErrorCode::cancelled, archive,
                 "the extraction from " + quotePath(archive) + " was cancelled");
}

// The run over an open reader; fills `report`.
void extractFrom(ArchiveReader& reader, const ExtractRequest& request, const ExtractHooks& hooks,
                 ExtractReport& report) {
    const std::string& archive = reader.displayName();
    // The names asked for are path texts: recorded as the archive records its names, and told
    // back as given when they take no entry.
    std::vector<std::string> recordedNames;
    for (const std::string& name : request.names) {
        std::optional<std::string> recorded =
            platform::entryNameFromPath(name, request.nameEncoding);
        recordedNames.push_back(recorded ? std::move(*recorded) : name);
    }
    EntrySelection selection = selectEntries(reader, recordedNames);
    for (const std::string& unmatched : selection.unmatched) {
        const auto at = std::find(recordedNames.begin(), recordedNames.end(), unmatched);
        report.unmatchedNames.push_back(
            request.names[static_cast<std::size_t>(at - recordedNames.begin())]);
    }
    const std::vector<std::size_t>& selected = selection.indices;
    if (!selected.empty()) reader.determineMethod();

    const DestinationFolder root(request.destination);
    // Shown paths start at the destination as the user named it; "." adds nothing.
    // The folders stay open from one entry to the next, which share most of them.
    OpenFolders folders(root.handle(), request.destination == "." ? "" : request.destination);
    // With --force, what this run has written, so that no later entry replaces it.
    WrittenFiles written;

    const EntryPathNames pathNames(
        reader.entries().size(),
        [&](std::size_t i) -> std::string_view { return reader.entries()[i].name; },
        request.nameEncoding);
    report.rootsRemoved = pathNames.rootsRemoved();
    if (report.rootsRemoved > 0)
        report.firstRootRemoved = std::string(reader.entries()[pathNames.firstRootRemoved()].name);
    const std::vector<RefusedEntry> refused = pathNames.refused();
    auto nextRefused = refused.begin();
    ExtractProgress progress;
    progress.entriesTotal = selected.size();
    if (hooks.onProgress) hooks.onProgress(progress);
    for (const std::size_t index : selected) {
        if (hooks.stop.stop_requested()) throw cancelledError(archive);
        const EntryView entry = reader.entries()[index];
        ExtractedEntry& result = report.entries.emplace_back();
        result.index = index;
        result.name = std::string(entry.name);
        while (nextRefused != refused.end() && nextRefused->index < index) ++nextRefused;
        if (nextRefused != refused.end() && nextRefused->index == index) {
            result.outcome = ExtractOutcome::refused;
            result.cause = nextRefused->problem;
        } else {
            const std::optional<std::uint64_t> size =
                reader.hasOriginalSizes() ? std::optional<std::uint64_t>(entry.originalSize)
                                          : std::nullopt;
            const auto afterPiece = [&](std::uint64_t done) {
                if (hooks.afterPiece) hooks.afterPiece({entry.name, done, size});
                if (hooks.stop.stop_requested()) throw Cancelled{};
            };
            try {
                // The name of a file of a piece or more is looked at before it is decoded.
                const bool large = size.value_or(entry.storedSize) >= ExtractedFileSink::kPieceSize;
                result.cause = writeBelow(
                    folders, splitEntryPath(pathNames(index)).components,
                    request.force ? &written : nullptr, large,
                    [&](ByteSink& sink) { reader.readTo(entry, sink); }, afterPiece, result.bytes);
                result.outcome =
                    result.cause.empty() ? ExtractOutcome::written : ExtractOutcome::notWritten;
            } catch (const Cancelled&) {
                report.entries.pop_back();
                throw cancelledError(archive);
            } catch (const Error& e) {
                result.outcome = ExtractOutcome::damaged;
                result.cause = e.what();
            }
            if (result.outcome == ExtractOutcome::written) {
                ++report.filesWritten;
                report.bytesWritten += result.bytes;
            }
        }
        if (hooks.onEntry) hooks.onEntry(report);
        ++progress.entriesDone;
        progress.bytesDone = report.bytesWritten;
        progress.currentName = report.entries.back().name;
        if (hooks.onProgress) hooks.onProgress(progress);
    }
}

}  // namespace

std::size_t ExtractReport::problems() const noexcept {
    std::size_t count = unmatchedNames.size();
    for (const ExtractedEntry& e : entries) count += e.outcome != ExtractOutcome::written;
    return count;
}

ExtractReport extractArchive(const ExtractRequest& request, const ExtractHooks& hooks) {
    ExtractReport report;
    try {
        if (request.reader != nullptr) {
            extractFrom(*request.reader, request, hooks, report);
        } else {
            ArchiveReader reader =
                ArchiveReader::open(pathOfText(request.archivePath), request.readOptions);
            extractFrom(reader, request, hooks, report);
        }
    } catch (const Error& e) {
        report.failure = e;
    } catch (const std::bad_alloc&) {
        report.failure =
            Error(ErrorCode::io, request.destination,
                  "not enough memory to extract into " + quotePath(request.destination));
    }
    return report;
}

}  // namespace kob
