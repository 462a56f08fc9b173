// `kob extract`: entries of an archive written as files below a folder by extractArchive, and
// what it did, refused or could not do, told line by line.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/interrupt_notice.h"
#include "cli/read_support.h"
#include "cli/standard_output.h"
#include "cli/test_pause.h"
#include "kob/kob.h"

namespace kob::cli {

namespace {

// The archive is opened and its method string settled before any output, and then one of two paths
// is taken. With --to-stdout the selected entries are decoded one after the other into a sink over
// standard output. Otherwise a request and a set of hooks go to extractArchive, and the hooks turn
// its growing report into messages while it works. On both paths an entry that fails is named and
// counted and the rest still go on, whereas a failure of the whole run stops it with kExitFailed.
struct ExtractOptions {
    ArchiveArgs archive;
    std::string directory = ".";
    bool force = false;
    bool toStdout = false;
    std::vector<std::string> names;
};

// Standard output as the place where entries' bytes go, one after the other.
class StandardOutputSink final : public ByteSink {
  public:
    void write(std::span<const std::uint8_t> bytes) override {
        // Cleared first, so that a value left by an earlier call is not reported as the cause of
        // this failure.
        errno = 0;
        // An empty span passes as well, since fwrite then returns 0 and 0 is the size asked for.
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) return;
        // Set before the throw: extractToStdout catches bad entries and failed output as the same
        // Error type, and this flag is what tells them apart.
        failed = true;
        throw Error(ErrorCode::io, "", "error: " + outputFailure(errno));
    }
    bool failed = false;  // a write failed: nothing more can be written
};

// --to-stdout: the bytes of the entries selected, in table order, with nothing between them.
int extractToStdout(const ArchiveReader& reader, const ExtractOptions& options) {
    const NameEncoding encoding = options.archive.nameEncoding();
    std::vector<std::string> recorded;
    for (const std::string& name : options.names) {
        std::optional<std::string> text = platform::entryNameFromPath(name, encoding);
        // A name that cannot be converted is kept as typed, so it still takes part in the
        // selection instead of being dropped silently.
        recorded.push_back(text ? std::move(*text) : name);
    }
    const EntrySelection selection = selectEntries(reader, recorded);
    std::size_t problems = 0;
    // Told before the first byte is written. Each such name counts as a problem, but the entries
    // that did match are still written.
    for (const std::string& name : selection.unmatched) {
        std::fprintf(stderr, "kob: %s: no entry named %s\n",
                     quotePath(reader.displayName()).c_str(),
                     quoteName(entryNameText(name, encoding)).c_str());
        ++problems;
    }
    StandardOutputSink sink;
    for (const std::size_t index : selection.indices) {
        try {
            reader.readTo(reader.entries()[index], sink);
        } catch (const Error& e) {
            // Pushes out the bytes already buffered, so that the message comes after them when
            // both streams go to the same place.
            std::fflush(stdout);
            std::fprintf(stderr, "kob: %s\n", e.what());
            // Once output has failed the next entry would fail too, so the run ends here. A
            // damaged entry is only counted, and the loop goes on.
            if (sink.failed) return kExitFailed;
            ++problems;
        }
    }
    // A full fwrite may only have filled the stream's buffer, so the stream is checked once more
    // before success is claimed.
    if (const std::string problem = standardOutputProblem(); !problem.empty()) {
        std::fprintf(stderr, "kob: error: %s\n", problem.c_str());
        return kExitFailed;
    }
    // Names without an entry and entries that failed add up: 1 such name and 2 damaged entries are
    // told as 3 problems.
    if (problems > 0) {
        std::fprintf(stderr, "kob: %zu problem(s); see above\n", problems);
        return kExitProblems;
    }
    return kExitOk;
}

int runExtract(const ExtractOptions& options) {
    std::optional<ArchiveReader> reader = openOrReport(options.archive);
    if (!reader) return kExitFailed;
    const std::string& archive = reader->displayName();
    // Only a version 2 archive is tried here. Unlike in `kob list`, failing to find the method
    // string ends the command, because the entries cannot be decoded without it.
    if (reader->version() == ArchiveVersion::v2 &&
        reader->methodSource() == MethodSource::unknown) {
        try {
            reader->determineMethod();
        } catch (const Error& e) {
            printError(e);
            return kExitFailed;
        }
        noteFoundMethod(*reader);
    }

    // Runs before both output paths, so a method that does not fit stops the command before any
    // file is made or any byte reaches stdout. A false result ends without a message from here; an
    // Error is printed.
    try {
        if (!givenMethodFits(*reader, "nothing extracted")) return kExitFailed;
    } catch (const Error& e) {
        printError(e);
        return kExitFailed;
    }
    // This path goes through no ExtractRequest, so it returns before the hooks and the
    // interruption notice are set up.
    if (options.toStdout) return extractToStdout(*reader, options);

    ExtractRequest request;
    // A plain pointer into the optional above, which must stay filled until extractArchive has
    // returned.
    request.reader = &*reader;
    request.destination = options.directory;
    // Passed as typed, together with the encoding; extractToStdout converts its names itself.
    request.names = options.names;
    request.force = options.force;
    request.nameEncoding = options.archive.nameEncoding();
    ExtractHooks hooks;
    // Made before extractArchive starts and kept until this function returns, so it covers the
    // whole extraction. The empty second argument means that no word is put before the file names
    // in the notice.
    const StopOnSignals interrupts(noticeOfInterruption("the extraction", ""));
    const TestPause pause;
    // An entry of 100 bytes pauses at 40 written but not at 100; a piece without a known size
    // never pauses.
    hooks.afterPiece = [&](const ExtractPiece& piece) {
        // The tests' pause point lies inside a file, never between two files.
        if (piece.size && piece.written < *piece.size) pause.reached();
    };
    // Each line as it happens: the names that took no entry before the first entry's.
    bool unmatchedTold = false;
    // Called from each onEntry and once more after the run, with the flag letting only the first
    // call print. It therefore relies on the removed roots and unmatched names being complete when
    // the first entry is reported.
    const auto tellUnmatched = [&](const ExtractReport& report) {
        if (unmatchedTold) return;
        unmatchedTold = true;
        if (report.rootsRemoved > 0) {
            std::fprintf(
                stderr,
                "kob: note: %s: leading '/' and drive letters removed from %zu entry "
                "%s (such as %s); extracting below %s\n",
                quotePath(archive).c_str(), report.rootsRemoved,
                report.rootsRemoved == 1 ? "name" : "names",
                quoteName(entryNameText(report.firstRootRemoved, request.nameEncoding)).c_str(),
                quotePath(options.directory).c_str());
        }
        for (const std::string& name : report.unmatchedNames) {
            std::fprintf(stderr, "kob: %s: no entry named %s\n", quotePath(archive).c_str(),
                         quoteName(name).c_str());
        }
    };
    hooks.onEntry = [&](const ExtractReport& soFar) {
        tellUnmatched(soFar);
        // Relies on the entry being added to the report before the hook is called; back() on an
        // empty list would be undefined.
        const ExtractedEntry& entry = soFar.entries.back();
        switch (entry.outcome) {
            case ExtractOutcome::written:
                break;
            case ExtractOutcome::refused:
            case ExtractOutcome::notWritten:
                std::fprintf(stderr, "kob: %s: %s: %s; not extracted\n", quotePath(archive).c_str(),
                             quoteName(entryNameText(entry.name, request.nameEncoding)).c_str(),
                             entry.cause.c_str());
                break;
            // The cause is printed on its own here, while the outcomes above put the archive and
            // the entry's name before it.
            case ExtractOutcome::damaged:
                std::fprintf(stderr, "kob: %s; not extracted\n", entry.cause.c_str());
                break;
        }
    };
    const ExtractReport report = extractArchive(request, hooks);
    // Covers a run in which no entry reached the hook, for instance when none of the names given
    // matched.
    tellUnmatched(report);
    // A failure of the whole run skips the summary line, so "extracted" is never printed for it;
    // messages about single entries have already been shown.
    if (report.failure) {
        printError(*report.failure);
        return kExitFailed;
    }

    // Printed even when some entries had problems, with the number that was really written; the
    // problem count follows on stderr.
    std::printf("extracted %zu %s (%llu bytes) into %s\n", report.filesWritten,
                report.filesWritten == 1 ? "entry" : "entries",
                static_cast<unsigned long long>(report.bytesWritten),
                escapePath(options.directory).c_str());
    if (const std::size_t problems = report.problems(); problems > 0) {
        std::fprintf(stderr, "kob: %zu problem(s); see above\n", problems);
        return kExitProblems;
    }
    return kExitOk;
}

}  // namespace

// The shared_ptr keeps the options alive for the callback, which CLI11 runs after this function
// has returned.
void addExtractCommand(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* extract =
        app.add_subcommand("extract", "Extract entries of an archive into a folder");
    extract->footer(
        "Writes every entry, or the NAMEs given (an entry of that name, every entry below it, or\n"
        "with wildcards every entry whose whole name matches), as a file below DIR, creating\n"
        "folders as needed. Leading '/'s and drive letters are removed from names, with a note.\n"
        "Nothing is written outside DIR: names that hold a '..' component, a\n"
        "backslash or a zero byte are refused, as is an entry whose path an earlier entry takes\n"
        "(the same path, or a file where the other needs a folder); symbolic links already in\n"
        "DIR are not followed. Existing files are kept unless --force, which replaces them\n"
        "(a link is replaced, not written through); a FIFO, socket or device is never replaced.\n"
        "A file below 1 MiB is created only once its bytes are decoded and sound, and written\n"
        "at once; a larger one takes its name only when complete. An error or an interruption\n"
        "leaves no partial file.\n\n"
        "Entries are decoded as they are written, so memory stays small whatever an entry\n"
        "claims; --max-entry-size refuses entries that claim or decode to more. With -O an\n"
        "entry of 4 MiB or more is written as it decodes, so a damaged one may have written\n"
        "part of its bytes when it is named; the exit status then says so.\n\n"
        "Exit status: 0 all extracted; 1 some entries refused, damaged or not written (each is\n"
        "named on stderr); 2 the archive cannot be read, or its method string is unknown.");
    addArchiveArgs(*extract, options->archive);
    // capture_default_str takes the field's present value, so the help shows "." as long as the
    // default is set before this call.
    extract
        ->add_option("-C,--directory", options->directory,
                     "Folder to extract into (created if missing)")
        ->type_name("DIR")
        ->capture_default_str();
    extract->add_flag("--force", options->force, "Replace files that already exist");
    extract->add_flag("-O,--to-stdout", options->toStdout,
                      "Write the entries' bytes to standard output instead of files");
    extract->add_option("NAME", options->names,
                        "Entries (or folders of entries) to extract; '*', '?' and '[...]' match "
                        "within a folder, '**' across folders");
    // With -O standard output carries the entries' own bytes, otherwise only the summary line, and
    // the role passed on follows from that. exitStatus is held by reference and must outlive the
    // parse.
    extract->callback([options, &exitStatus] {
        exitStatus = withOutputFlushed(
            runExtract(*options), options->toStdout ? OutputRole::product : OutputRole::report);
    });
}

}  // namespace kob::cli
