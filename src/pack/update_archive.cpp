// updateArchive: plan the changes against the table, then write the new archive entry by entry,
// copying the payloads of untouched entries.
#include "pack/update_archive.h"

#include <map>
#include <new>
#include <optional>
#include <set>
#include <span>

#include "archive/archive_facts.h"
#include "archive/archive_writer.h"
#include "archive/entry_path.h"
#include "archive/format_rules.h"
#include "archive/method_check.h"
#include "archive/methods.h"
#include "codecs/byte_buffer.h"
#include "codecs/byte_sink.h"
#include "pack/archive_walk.h"
#include "pack/source_file.h"
#include "pack/source_file_as_archive.h"
#include "pack/source_hints.h"
#include "pack/source_walk.h"
#include "unpack/entry_path_names.h"

namespace kob {

namespace {

// The size comes from the opened file, not from an earlier look at it. readWhole calls back into
// `reader` through the two lambdas, and needs the restart when the file outgrows the buffer sized
// from that figure.
ByteBuffer readFileBytes(const std::string& path) {
    SourceReader reader(path);
    const ByteSource source{[&](std::span<std::uint8_t> piece) { return reader.read(piece); },
                            [&] { return reader.restart(); }};
    ByteBuffer bytes;
    readWhole(source, path, reader.size(), format::kMaxEntrySize, bytes);
    return bytes;
}

// A file that takes an entry: one a change names, or one the walk of the folder found. The user
// asked for the first exactly, so a failure to read it fails the update; the second is skipped
// and named, as `kob pack` skips the files of its walk, and the rest goes on.
struct PlannedFile {
    std::string path;
    std::optional<SourceFile> walked;
};

PlannedFile namedFile(const std::string& path) {
    return PlannedFile{path, std::nullopt};
}
PlannedFile walkedFile(const SourceFile& file) {
    return PlannedFile{file.sourcePath, file};
}

ByteBuffer readPlanned(const PlannedFile& file) {
    if (!file.walked) return readFileBytes(file.path);
    ByteBuffer bytes;
    readSourceFile(*file.walked, bytes);  // opened in its folder, as the walk listed it
    return bytes;
}

// Runs `work` for a file found by the walk; what fails for that file alone (it vanished, grew
// too large, is no longer a regular file, cannot be opened, does not fit in memory) is returned
// as the path skipped instead of ending the update.
template <class Work>
std::optional<SkippedPath> skipOnFailure(const std::string& path, Work&& work) {
    try {
        work();
    } catch (const Error& e) {
        return SkippedPath::from(path, e);
    } catch (const std::bad_alloc&) {
        return SkippedPath{
            path, "not enough memory to read and encode it", {}, ErrorCode::outOfMemory};
    }
    return std::nullopt;
}

std::uint64_t fileHash(const PlannedFile& file) {
    ContentHash hash;
    const ByteBuffer bytes = readPlanned(file);
    if (!bytes.empty()) hash.write(bytes);
    return hash.value();
}

Error changeError(const std::string& name, const std::string& archive, const std::string& what) {
    return Error(ErrorCode::invalidArgument, name,
                 quotePath(archive) + ": " + quoteName(name) + " " + what);
}

// The plan: the file for each entry replaced (by its table index), the entries removed, and the
// entries added (name, file) in order.
struct Plan {
    std::map<std::size_t, PlannedFile> replace;
    std::set<std::size_t> remove;
    std::vector<std::pair<std::string, PlannedFile>> add;
};

// Change names are converted as the walk converts its names, so that both can be compared with the
// table byte for byte. A name the encoding cannot hold is used as given.
std::string recordedName(const std::string& name, NameEncoding encoding) {
    std::optional<std::string> recorded = platform::entryNameFromPath(name, encoding);
    return recorded ? std::move(*recorded) : name;
}

void planChanges(const ArchiveReader& reader, const UpdateRequest& request, Plan& plan,
                 UpdateReport& report) {
    // Every entry of each name: a table that repeats a name (another writer's) has each of them
    // changed, so that none is left behind under the name to be read in the change's place.
    std::map<std::string, std::vector<std::size_t>, std::less<>> index;
    for (std::size_t i = 0; i < reader.entries().size(); ++i)
        index[std::string(reader.entries()[i].name)].push_back(i);
    std::set<std::string> touched;
    const std::string& archive = reader.displayName();
    for (const EntryChange& change : request.changes) {
        const std::string name = recordedName(change.name, request.nameEncoding);
        if (!touched.insert(name).second)
            throw changeError(change.name, archive, "is named by more than one change");
        const auto found = index.find(name);
        switch (change.kind) {
            case EntryChange::Kind::add:
                if (found != index.end())
                    throw changeError(change.name, archive, "is already an entry (use --replace)");
                checkNameLength(name);
                plan.add.emplace_back(name, namedFile(change.file));
                break;
            case EntryChange::Kind::replace:
                if (found == index.end())
                    throw changeError(change.name, archive, "is no entry (use --add)");
                for (const std::size_t i : found->second) plan.replace[i] = namedFile(change.file);
                break;
            case EntryChange::Kind::remove:
                if (found == index.end()) throw changeError(change.name, archive, "is no entry");
                plan.remove.insert(found->second.begin(), found->second.end());
                break;
        }
    }
    if (request.fromFolder.empty()) return;

    const std::optional<std::string> prefix = commonPrefix(reader);
    if (!prefix) {
        throw Error(ErrorCode::invalidArgument, archive,
                    quotePath(archive) +
                        " has no prefix that all its names share, so the files of " +
                        quotePath(request.fromFolder) + " cannot be named as its entries");
    }
    if (holdsOnlyFolderNamed(request.fromFolder, *prefix)) {
        // An extraction folder, given for the prefix folder inside it: its files would all be
        // added again below a second prefix, and none would replace its entry.
        const std::string inner = pathWithin(request.fromFolder, *prefix);
        throw Error(ErrorCode::invalidArgument, request.fromFolder,
                    quotePath(request.fromFolder) + " holds only the folder " + quoteName(*prefix) +
                        ", which the names of " + quotePath(archive) +
                        " already start with, so its files would be added below " +
                        quoteName(*prefix + "/" + *prefix) + "; update from " + quotePath(inner) +
                        " instead");
    }
    WalkOptions walk = archiveWalkOptions(request.fromFolder, *prefix, request.excludes,
                                          request.archivePath, request.nameEncoding);
    // An earlier update's output inside the folder is no file of it either. A file of the
    // folder that is no archive would be left out of the walk and then replaced, lost from the
    // folder and the archive alike, so it is refused as pack refuses it.
    if (request.outputPath) {
        refuseSourceFileAsArchive(request.fromFolder, *request.outputPath);
        leaveOutOfWalk(walk, *request.outputPath);
    }
    SourceWalker walker(std::move(walk));
    walker.walk();
    report.problems = walker.problems();
    for (const SourceFile& file : walker.files()) {
        if (touched.count(file.entryName) != 0) continue;
        const auto found = index.find(file.entryName);
        if (found == index.end()) {
            plan.add.emplace_back(file.entryName, walkedFile(file));
            continue;
        }
        bool differs = false;
        std::optional<std::uint64_t> hash;  // the file's, read once
        std::optional<SkippedPath> problem;
        for (const std::size_t i : found->second) {
            const EntryView entry = reader.entries()[i];
            differs = reader.hasOriginalSizes() && entry.originalSize != file.size;
            if (!differs) {
                // The entry's hash outside the guard: an archive that cannot be read fails the
                // update; only the file's own failure skips it.
                const std::uint64_t stored = contentHashOf(reader, entry);
                if (!hash)
                    problem =
                        skipOnFailure(file.sourcePath, [&] { hash = fileHash(walkedFile(file)); });
                if (problem) break;
                differs = stored != *hash;
            }
            if (differs) break;
        }
        if (problem) {
            report.problems.push_back(std::move(*problem));
            continue;
        }
        if (differs) {
            for (const std::size_t i : found->second) plan.replace[i] = walkedFile(file);
        }
    }
}

// Throws for the first added entry that extraction would refuse, for its own name or for its
// path beside the entries before it in the new table (a folder of one, say), with the reason
// that extraction and verify give; nothing has been written yet. The entries kept are judged
// with them for the paths they take, but one that extraction refuses already stays as it was.
void checkAddedNames(const ArchiveReader& reader, const UpdateRequest& request, const Plan& plan) {
    std::vector<std::string_view> names;
    names.reserve(reader.entries().size() + plan.add.size());
    for (std::size_t i = 0; i < reader.entries().size(); ++i) {
        if (plan.remove.count(i) == 0) names.push_back(reader.entries()[i].name);
    }
    const std::size_t firstAdded = names.size();
    for (const auto& added : plan.add) names.push_back(added.first);
    const EntryPathNames paths(
        names.size(), [&](std::size_t i) { return names[i]; }, request.nameEncoding);
    for (const RefusedEntry& refused : paths.refused()) {
        if (refused.index < firstAdded) continue;
        const std::string_view name = names[refused.index];
        const std::optional<std::string> shown =
            platform::pathFromEntryName(name, request.nameEncoding);
        const std::string cause = refused.problem + "; extraction would refuse it";
        throw Error(ErrorCode::invalidArgument, std::string(name),
                    quotePath(reader.displayName()) + ": " +
                        quoteName(shown ? *shown : std::string(name)) + ": " + cause,
                    cause);
    }
}

void writeUpdated(std::optional<ArchiveReader>& archive, const UpdateRequest& request,
                  const Plan& plan, UpdateReport& report) {
    const ArchiveReader& reader = *archive;
    const std::string output = request.outputPath.value_or(request.archivePath);
    const ArchiveVersion version = reader.version();
    const std::string method = version == ArchiveVersion::v3 ? "1" : reader.archiveMethod();
    const bool record = reader.recordedMethod().has_value();
    ArchiveWriter writer;
    WorkBuffers wb;
    ByteBuffer copyBuffer(std::size_t{1} << 20);
    try {
        writer.openArchive(output, method, record, FormatVersion(version));
        // Reads and codes the file; false when it was found by the walk and is skipped. The
        // write itself stays outside the guard: an output that fails is no file's problem.
        const auto appendFile = [&](const std::string& name, const PlannedFile& file) {
            EncodedEntry encoded;
            const auto code = [&] {
                encoded = encodeEntry(name, readPlanned(file), version, method, wb);
            };
            if (!file.walked) {
                code();
            } else if (std::optional<SkippedPath> problem = skipOnFailure(file.path, code)) {
                report.problems.push_back(std::move(*problem));
                return false;
            }
            writer.appendEntry(encoded);
            return true;
        };
        for (std::size_t i = 0; i < reader.entries().size(); ++i) {
            if (plan.remove.count(i) != 0) {
                report.removed.emplace_back(reader.entries()[i].name);
                continue;
            }
            const EntryView entry = reader.entries()[i];
            if (const auto replaced = plan.replace.find(i); replaced != plan.replace.end()) {
                if (appendFile(std::string(entry.name), replaced->second)) {
                    report.replaced.emplace_back(entry.name);
                    continue;
                }
                // A skipped file leaves its entry as it was, as if it had not changed.
            }
            // Copied as stored, in pieces: an entry of any size costs its bytes' read and write.
            const StoredAppend kept = writer.appendStreamed(
                std::string(entry.name), std::string(entry.methodText),
                [&](ArchiveWriter::PayloadOut& out) -> std::optional<std::uint64_t> {
                    for (std::uint64_t done = 0; done < entry.storedSize;) {
                        const std::size_t got = reader.readStoredAt(entry, done, copyBuffer);
                        out.write(std::span<const std::uint8_t>(copyBuffer.data(), got));
                        done += got;
                    }
                    return entry.originalSize;
                });
            if (!kept.record) {
                throw changeError(std::string(entry.name), request.archivePath,
                                  kept.skipped ? kept.skipped->cause : "cannot be copied");
            }
            ++report.kept;
        }
        for (const auto& [name, file] : plan.add) {
            if (appendFile(name, file)) report.added.push_back(name);
        }
        report.archiveSize = writer.size();
        // The archive read is closed before the new one takes its name: Windows may refuse to
        // replace a file that is still open.
        archive.reset();
        writer.closeArchive();
    } catch (...) {
        writer.discard();
        throw;
    }
}

// Why an entry of a version 2 archive does not decode under its method string, naming the first
// that fails; empty when all do.
std::string firstUndecodable(const ArchiveReader& reader) {
    DiscardSink discard;
    for (const EntryView& entry : reader.entries()) {
        try {
            reader.readTo(entry, discard);
        } catch (const Error& e) {
            if (e.code() != ErrorCode::corruptEntry) throw;
            return e.what();
        }
    }
    return {};
}

// The method string that new entries will be coded with, and that a version 1 or 2 header
// records, must be the one that made the entries kept: a wrong one given would leave them
// undecodable under the header's word, and a guess that others tie with is no knowledge.
void checkMethodForCoding(const ArchiveReader& reader) {
    if (reader.version() == ArchiveVersion::v3) return;
    const std::string archive = quotePath(reader.displayName());
    const auto& recorded = reader.recordedMethod();
    if (reader.methodSource() == MethodSource::given &&
        !(recorded && *recorded == reader.archiveMethod())) {
        const std::string misfit = reader.version() == ArchiveVersion::v1
                                       ? methodMisfit(reader)
                                       : firstUndecodable(reader);
        if (!misfit.empty()) {
            throw Error(ErrorCode::unknownMethod, reader.displayName(),
                        "the method string \"" + escapeName(reader.archiveMethod()) +
                            "\" cannot be right: " + misfit + "; " + archive + " was not updated");
        }
    }
    if (reader.methodSource() == MethodSource::guessed && reader.guessTied()) {
        throw Error(ErrorCode::unknownMethod, reader.displayName(),
                    archive +
                        ": its entries decode alike under more than one method string, "
                        "so the one to code new entries with is not known; give the "
                        "method string that it was packed with");
    }
}

}  // namespace

UpdateReport updateArchive(const UpdateRequest& request) {
    UpdateReport report;
    try {
        std::optional<ArchiveReader> reader(
            ArchiveReader::open(request.archivePath, request.readOptions));
        reader->determineMethod();
        checkMethodForCoding(*reader);
        Plan plan;
        planChanges(*reader, request, plan, report);
        checkAddedNames(*reader, request, plan);
        writeUpdated(reader, request, plan, report);
        report.written = true;
    } catch (const Error& e) {
        report.failure = e;
    } catch (const std::bad_alloc&) {
        report.failure =
            Error(ErrorCode::outOfMemory, request.archivePath,
                  "not enough memory; " + quotePath(request.archivePath) + " was not updated");
    }
    if (!report.written) {
        report.replaced.clear();
        report.added.clear();
        report.removed.clear();
        report.kept = 0;
    }
    return report;
}

}  // namespace kob
