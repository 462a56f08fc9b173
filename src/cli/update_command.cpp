// `kob update`: an archive with some entries added, replaced or removed, the others copied as
// they were stored, by updateArchive.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/interrupt_notice.h"
#include "cli/read_support.h"
#include "cli/skipped_report.h"
#include "cli/standard_output.h"
#include "kob/kob.h"

namespace kob::cli {

namespace {

// Turns the command line of `kob update` into one UpdateRequest, hands it to updateArchive, and
// prints what came of it. CLI11 fills a shared UpdateOptions while parsing; the callback then adds
// which options were given and calls runUpdate. That checks the arguments before any work starts,
// gathers the single changes in one list, and maps the report to the exit status. Skipped paths
// and errors go to stderr, the changed names and the summary to standard output, whose flush can
// still change the status.
struct UpdateOptions {
    ArchiveArgs archive;
    std::vector<std::string> adds, replaces, removes;
    std::string from;
    std::string output;
    bool outputGiven = false;  // -o, even an empty one, which is refused as a path
    bool fromGiven = false;    // --from, even an empty one, which names no folder to walk
    std::vector<std::string> excludes;
};

// "NAME=FILE" split at its first '='; nothing when there is none or either side is empty.
std::optional<EntryChange> changeOf(EntryChange::Kind kind, const std::string& text) {
    // "a=b=c.txt" is split at index 1 into the name "a" and the file "b=c.txt". "=c.txt" fails
    // because the index is 0, and "a=" because nothing follows index 1.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        return std::nullopt;
    return EntryChange{kind, text.substr(0, equals), text.substr(equals + 1)};
}

int runUpdate(const UpdateOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    UpdateRequest request;
    request.archivePath = options.archive.archive;
    request.readOptions = readOptionsOf(options.archive);
    // Set only when -o was given, so an empty -o is passed on as a path instead of being taken for
    // a request to replace the archive.
    if (options.outputGiven) request.outputPath = options.output;
    request.fromFolder = options.from;
    request.excludes = options.excludes;
    request.nameEncoding = options.archive.nameEncoding();
    // Has to come before the --exclude check: with `--from '' --exclude X` the other order would
    // claim that there is no --from, when it was given empty.
    if (emptyFolderGiven(options.fromGiven, options.from, "--from")) return kExitFailed;
    if (!options.excludes.empty() && options.from.empty()) {
        std::fprintf(stderr,
                     "kob: error: --exclude leaves files out of the walk of --from, and "
                     "there is none\n");
        return kExitFailed;
    }
    // Stops at the first text that does not split. Changes already appended stay in the request,
    // which does no harm because the caller then returns without using it.
    const auto add = [&](EntryChange::Kind kind, const std::vector<std::string>& texts,
                         const char* option) {
        for (const std::string& text : texts) {
            const std::optional<EntryChange> change = changeOf(kind, text);
            if (!change) {
                std::fprintf(stderr, "kob: error: %s %s: expected NAME=FILE\n", option,
                             quoteName(text).c_str());
                return false;
            }
            request.changes.push_back(*change);
        }
        return true;
    };
    // The || keeps the order: the replacements are looked at only once all additions were
    // accepted, so one bad argument gives one message.
    if (!add(EntryChange::Kind::add, options.adds, "--add") ||
        !add(EntryChange::Kind::replace, options.replaces, "--replace")) {
        return kExitFailed;
    }
    // The text is taken whole as the name, not split, so an entry whose name holds '=' can be
    // removed here.
    for (const std::string& name : options.removes)
        request.changes.push_back({EntryChange::Kind::remove, name, {}});
    // Checked after the three lists are gathered, since any one of them, or a folder to walk, is
    // enough to go on.
    if (request.changes.empty() && request.fromFolder.empty()) {
        std::fprintf(stderr,
                     "kob: error: nothing to do: give --add, --replace, --remove or "
                     "--from\n");
        return kExitFailed;
    }

    // Needs its name: an unnamed temporary would be destroyed at the end of this statement, before
    // updateArchive starts. As a local it lasts until runUpdate returns.
    const StopOnSignals interrupts(noticeOfInterruption("the update", "archive"));
    const UpdateReport report = updateArchive(request);
    // Printed before the outcome is looked at, so that skipped paths are told even when the update
    // then fails.
    printSkipped(report.problems);
    if (!report.written) {
        // Relies on updateArchive setting `failure` whenever `written` is false; a new way to fail
        // there has to keep that pairing.
        printError(*report.failure);
        return kExitFailed;
    }
    const NameEncoding encoding = request.nameEncoding;
    // Names are turned into text by the encoding chosen with --utf8-names and then escaped.
    for (const std::string& name : report.replaced)
        std::printf("replaced %s\n", escapeName(entryNameText(name, encoding)).c_str());
    for (const std::string& name : report.added)
        std::printf("added %s\n", escapeName(entryNameText(name, encoding)).c_str());
    for (const std::string& name : report.removed)
        std::printf("removed %s\n", escapeName(entryNameText(name, encoding)).c_str());
    // The clock started on entry to runUpdate, so the time covers the argument checks and the
    // lines printed above as well as the update.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string& output = options.outputGiven ? options.output : options.archive.archive;
    std::printf(
        "updated %s: %zu kept as stored, %zu replaced, %zu added, %zu removed; %llu bytes "
        "written, %.2f s\n",
        escapePath(output).c_str(), report.kept, report.replaced.size(), report.added.size(),
        report.removed.size(), static_cast<unsigned long long>(report.archiveSize), seconds);
    // The archive is already written here, so skipped files give kExitProblems and not
    // kExitFailed, which would say that nothing was written.
    if (printSkippedTotal(report.problems)) return kExitProblems;
    return kExitOk;
}

}  // namespace

void addUpdateCommand(CLI::App& app, int& exitStatus) {
    // CLI11 keeps references to these fields and fills them after this function has returned. The
    // callback's copy of the pointer keeps them alive until then; `exitStatus` is held by
    // reference, so the caller's variable must last as long.
    auto options = std::make_shared<UpdateOptions>();
    CLI::App* update =
        app.add_subcommand("update", "Add, replace or remove entries without a full repack");
    update->footer(
        "Writes ARCHIVE anew (or -o OUTPUT): the entries left alone keep their stored bytes\n"
        "exactly, copied without decoding; replaced and added entries are coded as a pack of\n"
        "this archive codes them (its version, method string and name scrambling). Entries stay\n"
        "in table order, added ones at the end. --from FOLDER walks FOLDER as `kob pack` does,\n"
        "with the archive's prefix: every file whose bytes differ from its entry replaces it,\n"
        "every file without an entry is added. An entry to add that `kob extract` would refuse\n"
        "(a '..' component, a backslash, a folder of an entry, a path an entry takes) stops the\n"
        "update before anything is written. NAME=FILE is split at its first '=', so a NAME\n"
        "that holds one is given through --from. The archive is replaced only when complete.\n\n"
        "Exit status: 0 updated; 1 updated, some files of --from skipped; 2 nothing written.");
    addArchiveArgs(*update, options->archive);
    // Each one name, word for word: a list option would read "[ab]" as the list "ab".
    update->add_option("--add", options->adds, "Add entry NAME with the bytes of FILE")
        ->type_name("NAME=FILE")
        ->allow_extra_args(false);
    update->add_option("--replace", options->replaces, "Replace entry NAME with the bytes of FILE")
        ->type_name("NAME=FILE")
        ->allow_extra_args(false);
    update->add_option("--remove", options->removes, "Remove entry NAME")
        ->type_name("NAME")
        ->allow_extra_args(false);
    // The pointer is kept for its count(), since an empty value in options->from cannot show
    // whether --from was given.
    const CLI::Option* from =
        update->add_option("--from", options->from, "Replace and add from a folder as packed")
            ->type_name("FOLDER");
    update->add_option("--exclude", options->excludes, "With --from: as given to pack")
        ->type_name("GLOB")
        ->allow_extra_args(false);  // one pattern each, word for word, as pack takes it
    const CLI::Option* output = update->add_option("-o,--output", options->output,
                                                   "Write here instead of replacing ARCHIVE");
    // Runs once parsing is done, when the counts are final; both flags must be set before
    // runUpdate reads them. With the report role, lost output turns success into kExitProblems,
    // because the archive itself has been written.
    update->callback([options, output, from, &exitStatus] {
        options->outputGiven = output->count() > 0;
        options->fromGiven = from->count() > 0;
        exitStatus = withOutputFlushed(runUpdate(*options), OutputRole::report);
    });
}

}  // namespace kob::cli
