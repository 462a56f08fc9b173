// The verification run: walk the source folder (when given), then decode every entry as a
// stream, into the comparison with its source file when extraction would write it and there is
// one, and last name the files that no entry matched.
#include "unpack/verify_archive.h"

#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "archive/entry_path.h"
#include "archive/format_rules.h"
#include "archive/path_text.h"
#include "archive/refused_entries.h"
#include "archive/skipped_path.h"
#include "pack/archive_walk.h"
#include "pack/source_walk.h"
#include "unpack/entry_path_names.h"
#include "unpack/entry_selection.h"
#include "unpack/source_compare.h"

namespace kob {

namespace {

using Kind = VerifyProblem::Kind;

// Hands each decoded piece on (or drops it), and ends the entry when a stop is requested.
class CheckedSink final : public ByteSink {
  public:
    CheckedSink(ByteSink* next, const std::stop_token& stop, const std::string& archive)
        : next_(next), stop_(stop), archive_(archive) {}
    void write(std::span<const std::uint8_t> bytes) override {
        if (stop_.stop_requested()) throw cancelledError(archive_);
        if (next_ != nullptr) next_->write(bytes);
    }
    bool wantsBytes() const noexcept override { return next_ != nullptr; }
    static Error cancelledError(const std::string& archive) {
        return Error(ErrorCode::cancelled, archive,
                     "the verification of " + quotePath(archive) + " was cancelled");
    }

  private:
    ByteSink* next_;
    const std::stop_token& stop_;
    const std::string& archive_;
};

// What the comparison with the source folder needs of one walked file.
struct SourceSide {
    const SourceFile* file = nullptr;
    bool matched = false;
};

class Verifier {
  public:
    Verifier(ArchiveReader& reader, const VerifyRequest& request, const VerifyHooks& hooks,
             VerifyReport& report)
        : reader_(reader), request_(request), hooks_(hooks), report_(report) {}

    // Walks the source folder. Throws Error when it cannot be walked at all.
    void walkSource() {
        walker_ = std::make_unique<SourceWalker>(
            archiveWalkOptions(request_.against, request_.prefix, request_.excludes,
                               request_.archivePath, request_.nameEncoding));
        walker_->walk();
        report_.compared = true;
        for (const SkippedPath& p : walker_->problems()) {
            report(Kind::sourceSkipped, {}, p.path, p.message());
            // What the walk could not read may hold the entry's file; it is not missing.
            if (!p.entryName.empty()) unread_.push_back(p.entryName);
        }
        for (const SourceFile& f : walker_->files())
            sources_.try_emplace(f.entryName, SourceSide{&f, false});
    }

    // Reports each entry that extraction refuses, and checks every entry. Throws Error
    // (cancelled) on a stop request.
    void checkEntries() {
        const std::string& archive = reader_.displayName();
        const std::size_t count = reader_.entries().size();
        const EntrySelection selection = selectEntries(reader_, request_.names);
        report_.unmatchedNames = selection.unmatched;
        const std::vector<RefusedEntry> refused =
            EntryPathNames(
                count, [&](std::size_t i) -> std::string_view { return reader_.entries()[i].name; },
                request_.nameEncoding)
                .refused();
        auto nextRefused = refused.begin();
        VerifyProgress progress;
        progress.entriesTotal = selection.indices.size();
        if (hooks_.onProgress) hooks_.onProgress(progress);
        for (const std::size_t index : selection.indices) {
            if (hooks_.stop.stop_requested()) throw CheckedSink::cancelledError(archive);
            const EntryView entry = reader_.entries()[index];
            VerifiedEntry result;
            // Kept only when listed: a string per entry was an allocation per entry.
            if (request_.listEntries) result.name = std::string(entry.name);
            while (nextRefused != refused.end() && nextRefused->index < index) ++nextRefused;
            result.refused = nextRefused != refused.end() && nextRefused->index == index;
            if (result.refused) report(Kind::refused, entry.name, {}, (nextRefused++)->problem);
            checkEntry(entry, result);
            if (std::string breach =
                    entryRuleBreach(reader_.version(), reader_.methodOf(entry), entry.name.size(),
                                    entry.storedSize, entry.originalSize);
                !breach.empty()) {
                report(Kind::breaksFormat, entry.name, {}, std::move(breach));
            }
            ++report_.entryCount;
            ++progress.entriesDone;
            progress.currentName = entry.name;
            if (request_.listEntries) report_.entries.push_back(std::move(result));
            if (hooks_.onProgress) hooks_.onProgress(progress);
        }
        if (!walker_) return;
        for (const SourceFile& f : walker_->files()) {
            if (!sources_.at(f.entryName).matched && selected(f.entryName)) {
                report(Kind::missingFromArchive, f.entryName, f.sourcePath,
                       "missing from the archive (source " + quotePath(f.sourcePath) + ")");
            }
        }
    }

  private:
    // True when the names given take `entryName` (every name when none are given).
    bool selected(const std::string& entryName) const {
        if (request_.names.empty()) return true;
        for (const std::string& name : request_.names) {
            if (nameTakes(name, entryName)) return true;
        }
        return false;
    }

    // True when `entryName` is, or lies below, a path of the source that the walk could not read.
    bool belowUnread(std::string_view entryName) const {
        for (const std::string& unread : unread_) {
            if (entryName.size() >= unread.size() &&
                entryName.compare(0, unread.size(), unread) == 0 &&
                (entryName.size() == unread.size() || entryName[unread.size()] == '/')) {
                return true;
            }
        }
        return false;
    }

    void report(Kind kind, std::string_view entryName, const std::string& sourcePath,
                std::string message) {
        report_.problems.push_back({kind, std::string(entryName), sourcePath, std::move(message)});
        if (hooks_.onProblem) hooks_.onProblem(report_.problems.back());
    }

    // Decodes `entry` (into the comparison with its source file when it has one, so that
    // memory stays small whatever it claims) and reports how it compares.
    void checkEntry(const EntryView& entry, VerifiedEntry& result) {
        const bool comparing = walker_ && !result.refused;
        SourceSide* side = nullptr;
        if (comparing) {
            const auto it = sources_.find(std::string(entry.name));
            if (it != sources_.end()) side = &it->second;
        }
        std::unique_ptr<SourceCompare> comparison;
        std::string openProblem;
        if (side != nullptr) {
            try {
                comparison = std::make_unique<SourceCompare>(side->file->sourcePath);
            } catch (const Error& e) {
                openProblem = SkippedPath::from(side->file->sourcePath, e).message();
            }
        }
        CheckedSink sink(comparison.get(), hooks_.stop, reader_.displayName());
        try {
            reader_.readTo(entry, sink);
            result.decoded = true;
        } catch (const Error& e) {
            if (e.code() == ErrorCode::cancelled) throw;
            report(Kind::damaged, entry.name, {}, e.what());
        }
        if (comparing) compare(entry, side, result, comparison.get(), openProblem);
    }

    // Reports how one entry compares with its source file, once it has been decoded into
    // `comparison` (null when the source could not be opened, for `openProblem`).
    void compare(const EntryView& entry, SourceSide* side, VerifiedEntry& result,
                 SourceCompare* comparison, const std::string& openProblem) {
        if (side == nullptr && belowUnread(entry.name)) {
            result.comparison = EntryComparison::sourceUnreadable;  // its skipped line says why
            return;
        }
        if (side == nullptr) {
            result.comparison = EntryComparison::notInSource;
            report(Kind::notInSource, entry.name, {},
                   "not in the source folder " + quotePath(request_.against));
            return;
        }
        // A second entry of one name never gets here: extraction refuses it, and so it was
        // reported.
        side->matched = true;
        if (!result.decoded) {  // already reported
            result.comparison = EntryComparison::notDecoded;
            return;
        }
        const std::string& path = side->file->sourcePath;
        const SourceCompare::Outcome outcome =
            comparison != nullptr ? comparison->finish() : SourceCompare::Outcome{openProblem, {}};
        if (!outcome.readProblem.empty()) {
            result.comparison = EntryComparison::sourceUnreadable;
            report(Kind::sourceSkipped, entry.name, path, outcome.readProblem);
            return;
        }
        if (!outcome.difference.empty()) {
            result.comparison = EntryComparison::differs;
            report(Kind::differs, entry.name, path, outcome.difference);
            return;
        }
        result.comparison = EntryComparison::same;
    }

    ArchiveReader& reader_;
    const VerifyRequest& request_;
    const VerifyHooks& hooks_;
    VerifyReport& report_;
    std::unique_ptr<SourceWalker> walker_;
    std::unordered_map<std::string, SourceSide> sources_;
    std::vector<std::string> unread_;  // entry names of what the walk skipped, as paths below
};

void verifyWith(ArchiveReader& reader, const VerifyRequest& request, const VerifyHooks& hooks,
                VerifyReport& report) {
    reader.determineMethod();
    Verifier verifier(reader, request, hooks, report);
    if (!request.against.empty()) verifier.walkSource();
    verifier.checkEntries();
}

}  // namespace

VerifyReport verifyArchive(const VerifyRequest& request, const VerifyHooks& hooks) {
    VerifyReport report;
    try {
        if (request.reader != nullptr) {
            verifyWith(*request.reader, request, hooks, report);
        } else {
            ArchiveReader reader =
                ArchiveReader::open(pathOfText(request.archivePath), request.readOptions);
            verifyWith(reader, request, hooks, report);
        }
    } catch (const Error& e) {
        report.failure = e;
    } catch (const std::bad_alloc&) {
        report.failure = Error(ErrorCode::io, request.archivePath,
                               "not enough memory to verify " + quotePath(request.archivePath));
    }
    return report;
}

}  // namespace kob
