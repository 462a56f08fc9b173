// `kob extract`: entries of an archive written as files below a folder by extractArchive, and
// what it did, refused or could not do, told line by line.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/interrupt_notice.h"
#include "cli/read_support.h"
#include "cli/test_pause.h"
#include "kob/kob.h"

namespace kob::cli {

namespace {

struct ExtractOptions {
    ArchiveArgs archive;
    std::string directory = ".";
    bool force = false;
    std::vector<std::string> names;
};

int runExtract(const ExtractOptions& options) {
    std::optional<ArchiveReader> reader = openOrReport(options.archive);
    if (!reader) return kExitFailed;
    const std::string& archive = reader->displayName();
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

    ExtractRequest request;
    request.reader = &*reader;
    request.destination = options.directory;
    request.names = options.names;
    request.force = options.force;
    request.nameEncoding = options.archive.nameEncoding();
    ExtractHooks hooks;
    const StopOnSignals interrupts(noticeOfInterruption("the extraction", ""));
    const TestPause pause;
    hooks.afterPiece = [&](const ExtractPiece& piece) {
        // The tests' pause point lies inside a file, never between two files.
        if (piece.size && piece.written < *piece.size) pause.reached();
    };
    // Each line as it happens: the names that took no entry before the first entry's.
    bool unmatchedTold = false;
    const auto tellUnmatched = [&](const ExtractReport& report) {
        if (unmatchedTold) return;
        unmatchedTold = true;
        for (const std::string& name : report.unmatchedNames) {
            std::fprintf(stderr, "kob: %s: no entry named %s\n", quoteName(archive).c_str(),
                         quoteName(name).c_str());
        }
    };
    hooks.onEntry = [&](const ExtractReport& soFar) {
        tellUnmatched(soFar);
        const ExtractedEntry& entry = soFar.entries.back();
        switch (entry.outcome) {
            case ExtractOutcome::written:
                break;
            case ExtractOutcome::refused:
            case ExtractOutcome::notWritten:
                std::fprintf(stderr, "kob: %s: %s: %s; not extracted\n", quoteName(archive).c_str(),
                             quoteName(entryNameText(entry.name, request.nameEncoding)).c_str(),
                             entry.cause.c_str());
                break;
            case ExtractOutcome::damaged:
                std::fprintf(stderr, "kob: %s; not extracted\n", entry.cause.c_str());
                break;
        }
    };
    const ExtractReport report = extractArchive(request, hooks);
    tellUnmatched(report);
    if (report.failure) {
        printError(*report.failure);
        return kExitFailed;
    }

    std::printf("extracted %zu %s (%llu bytes) into %s\n", report.filesWritten,
                report.filesWritten == 1 ? "entry" : "entries",
                static_cast<unsigned long long>(report.bytesWritten),
                escapeName(options.directory).c_str());
    if (const std::size_t problems = report.problems(); problems > 0) {
        std::fprintf(stderr, "kob: %zu problem(s); see above\n", problems);
        return kExitProblems;
    }
    return kExitOk;
}

}  // namespace

void addExtractCommand(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* extract =
        app.add_subcommand("extract", "Extract entries of an archive into a folder");
    extract->footer(
        "Writes every entry, or the NAMEs given (an entry of that name, or every entry below\n"
        "it), as a file below DIR, creating folders as needed. Nothing is written outside DIR:\n"
        "names that are absolute, start with a drive letter, or hold a '..' component, a\n"
        "backslash or a zero byte are refused, as is an entry whose path an earlier entry takes\n"
        "(the same path, or a file where the other needs a folder); symbolic links already in\n"
        "DIR are not followed. Existing files are kept unless --force, which replaces them\n"
        "(a link is replaced, not written through); a FIFO, socket or device is never replaced.\n"
        "Each file takes its name only when complete.\n\n"
        "Entries are decoded as they are written, so memory stays small whatever an entry\n"
        "claims; --max-entry-size refuses entries that claim or decode to more.\n\n"
        "Exit status: 0 all extracted; 1 some entries refused, damaged or not written (each is\n"
        "named on stderr); 2 the archive cannot be read, or its method string is unknown.");
    addArchiveArgs(*extract, options->archive);
    extract
        ->add_option("-C,--directory", options->directory,
                     "Folder to extract into (created if missing)")
        ->type_name("DIR")
        ->capture_default_str();
    extract->add_flag("--force", options->force, "Replace files that already exist");
    extract->add_option("NAME", options->names, "Entries (or folders of entries) to extract");
    extract->callback([options, &exitStatus] { exitStatus = runExtract(*options); });
}

}  // namespace kob::cli
