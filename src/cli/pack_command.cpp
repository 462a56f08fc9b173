// `kob pack`: builds an archive from a folder and reports what went in and what was skipped.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/interrupt_notice.h"
#include "cli/progress_line.h"
#include "cli/test_pause.h"
#include "kob/kob.h"

namespace kob::cli {

namespace {

struct PackOptions {
    BuildRequest request;
    int version = 3;  // --format, checked against 1, 2 and 3 by the parser
    bool utf8Names = false;
};

int runPack(const PackOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    ProgressLine progressLine(stderr);
    BuildHooks hooks;
    // Before the build starts its workers, so that they leave the signals to the guard.
    const StopOnSignals interrupts(noticeOfInterruption("the build", "archive"));
    const TestPause pause;
    hooks.onProgress = [&](const BuildProgress& p) {
        progressLine.update(p);
        if (p.filesDone > 0) pause.reached();
    };
    const BuildReport report = buildArchive(options.request, hooks);
    progressLine.clear();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    for (const SkippedPath& skipped : report.problems) {
        std::fprintf(stderr, "kob: skipped %s: %s\n", quotePath(skipped.path).c_str(),
                     skipped.message().c_str());
    }
    if (!report.written) {
        std::fprintf(stderr, "kob: error: %s\n",
                     report.failure ? report.failure->what() : "unknown failure");
        return kExitFailed;
    }
    std::printf("packed %zu entries into %s (%s): %llu bytes read, %llu bytes written, %.2f s\n",
                report.entries.size(), escapePath(options.request.archivePath).c_str(),
                std::string(options.request.version.text()).c_str(),
                static_cast<unsigned long long>(report.bytesRead),
                static_cast<unsigned long long>(report.archiveSize), seconds);
    if (!report.problems.empty()) {
        std::fprintf(stderr, "kob: %zu file(s) or folder(s) skipped; see above\n",
                     report.problems.size());
        return kExitProblems;
    }
    return kExitOk;
}

}  // namespace

void addPackCommand(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<PackOptions>();
    BuildRequest& r = options->request;
    r.jobs = 0;
    CLI::App* pack = app.add_subcommand("pack", "Pack a folder tree into an archive");
    pack->footer(
        "Entry names are PREFIX/path/below/SOURCE. Hidden files and folders (names beginning\n"
        "with '.') and anything that is not a regular file or folder are left out.\n"
        "The archive is written to a temporary file and replaces ARCHIVE only when complete,\n"
        "keeping its permissions. A link at ARCHIVE is followed; a folder, FIFO, socket or\n"
        "device there is refused.\n\n"
        "Exit status: 0 all eligible files packed; 1 archive written but some files skipped;\n"
        "2 no archive written (an existing one is untouched).");
    pack->add_option("SOURCE", r.sourceFolder, "Folder to pack")->required();
    pack->add_option("-o,--output", r.archivePath, "Archive to write")->capture_default_str();
    pack->add_option("--prefix", r.namePrefix, "Prefix of every entry name")->capture_default_str();
    pack->add_option("--method", r.methodString,
                     "Method string for versions 1 and 2: '0' stores; otherwise applied last "
                     "character first, '1' run-length, '2' rank-prefix, others nothing")
        ->capture_default_str();
    pack->add_option("--format", options->version, "Archive version")
        ->check(CLI::IsMember({1, 2, 3}))
        ->capture_default_str();
    pack->add_option("--exclude", r.excludes,
                     "Leave out files and folders whose path below SOURCE matches GLOB, as "
                     "tar --exclude does (repeatable)")
        ->type_name("GLOB");
    pack->add_flag("--record-method", r.recordMethods,
                   "Versions 1 and 2: record the method string in the archive's header");
    pack->add_flag("--utf8-names", options->utf8Names,
                   "Write entry names in UTF-8, the same on every machine, instead of the "
                   "system's code page (Windows; a name it cannot hold is skipped). On POSIX "
                   "names are written as their bytes either way");
    pack->add_option("-j,--jobs", r.jobs, "Workers that read and encode files (0: all cores)")
        ->capture_default_str();
    pack->callback([options, &exitStatus] {
        options->request.version = FormatVersion(options->version);
        if (options->utf8Names) options->request.nameEncoding = NameEncoding::utf8;
        exitStatus = runPack(*options);
    });
}

}  // namespace kob::cli
