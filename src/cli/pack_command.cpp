// `kob pack`: builds an archive from a folder and reports what went in and what was skipped.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/interrupt_notice.h"
#include "cli/progress_line.h"
#include "cli/skipped_report.h"
#include "cli/standard_output.h"
#include "cli/test_pause.h"
#include "kob/kob.h"

namespace kob::cli {

namespace {

struct PackOptions {
    BuildRequest request;
    int version = 3;  // --format, checked against 1, 2 and 3 by the parser
    bool utf8Names = false;
    std::string like;                 // --like: an archive to take version, method and prefix of
    std::vector<std::string> extras;  // positional arguments after SOURCE
    CLI::Option* prefixOption = nullptr;
    CLI::Option* methodOption = nullptr;
    CLI::Option* formatOption = nullptr;
    CLI::Option* recordOption = nullptr;
    CLI::Option* likeOption = nullptr;
};

bool given(const CLI::Option* option) {
    return option != nullptr && option->count() > 0;
}

// Takes what was not given explicitly from the archive named by --like, and says what it took.
// Returns false (having said why) when that archive cannot be read or its method string found.
bool takeLike(PackOptions& options) {
    std::optional<ArchiveReader> reader;
    const std::string like = quotePath(options.like);
    try {
        reader = ArchiveReader::open(options.like);
        if (reader->version() != ArchiveVersion::v3 && !given(options.methodOption))
            reader->determineMethod();
    } catch (const Error& e) {
        std::fprintf(stderr, "kob: error: --like %s: %s%s\n", like.c_str(), e.what(),
                     e.code() == ErrorCode::unknownMethod ? " (give pack --method)" : "");
        return false;
    }
    if (reader->methodSource() == MethodSource::guessed && reader->guessTied()) {
        // Its entries read alike under several (empty ones, say); new files would not.
        std::fprintf(stderr,
                     "kob: error: --like %s: its entries decode alike under more than one method "
                     "string, so the one to pack with is not known (give pack --method)\n",
                     like.c_str());
        return false;
    }
    BuildRequest& r = options.request;
    std::string took;
    if (!given(options.formatOption)) {
        options.version = static_cast<int>(reader->version());
        took += "version " + std::to_string(options.version);
    }
    if (reader->version() != ArchiveVersion::v3 && !given(options.methodOption)) {
        r.methodString = reader->archiveMethod();
        const char* how =
            reader->methodSource() == MethodSource::recorded ? "recorded" : "found by trying";
        took += std::string(took.empty() ? "" : ", ") + "method \"" + escapeName(r.methodString) +
                "\" (" + how + ")";
    }
    // An archive that records its method string is repacked recording it too.
    if (!given(options.recordOption) && reader->recordedMethod()) r.recordMethods = true;
    if (!given(options.prefixOption)) {
        if (const std::optional<std::string> prefix = commonPrefix(*reader)) {
            r.namePrefix = *prefix;
            took += std::string(took.empty() ? "" : ", ") + "prefix " + quoteName(*prefix);
        } else {
            took += std::string(took.empty() ? "" : ", ") + "no shared prefix (keeping " +
                    quoteName(r.namePrefix) + ")";
        }
    }
    if (!took.empty()) std::fprintf(stderr, "kob: note: like %s: %s\n", like.c_str(), took.c_str());
    return true;
}

// False, having said why, when extraction would refuse every entry named below the prefix: given
// with --prefix (or by default), or taken from the archive of --like.
bool prefixIsSound(const PackOptions& options) {
    const std::string& prefix = options.request.namePrefix;
    const std::string problem = namePrefixProblem(prefix);
    if (problem.empty()) return true;
    if (given(options.prefixOption) || options.like.empty()) {
        std::fprintf(stderr, "kob: error: --prefix %s: %s; extraction would refuse every entry\n",
                     quoteName(prefix).c_str(), problem.c_str());
    } else {
        std::fprintf(stderr,
                     "kob: error: --like %s: its prefix %s: %s; extraction would refuse every "
                     "entry (give --prefix)\n",
                     quotePath(options.like).c_str(), quoteName(prefix).c_str(), problem.c_str());
    }
    return false;
}

// Warnings about options that do nothing, and about names that would carry the prefix twice.
void warnAboutOptions(const PackOptions& options) {
    const BuildRequest& r = options.request;
    if (options.version == 3) {
        for (const CLI::Option* option : {options.methodOption, options.recordOption}) {
            if (given(option)) {
                std::fprintf(stderr,
                             "kob: warning: %s does nothing with --format 3, which chooses a "
                             "method for each entry\n",
                             option->get_name().c_str());
            }
        }
    } else if (given(options.recordOption) && (r.methodString.empty() || r.methodString == "0")) {
        // Both are written as a method field of length 0, which reads as none recorded.
        std::fprintf(stderr,
                     "kob: warning: --record-method cannot record the method string \"%s\": the "
                     "header then holds none, and readers must be given --method \"%s\"\n",
                     r.methodString.c_str(), r.methodString.c_str());
    } else if (r.methodString.find_first_not_of("012") != std::string::npos) {
        std::fprintf(stderr,
                     "kob: warning: the method string \"%s\" holds characters other than 0, 1 "
                     "and 2; they do nothing\n",
                     escapeName(r.methodString).c_str());
    }
    if (holdsOnlyFolderNamed(r.sourceFolder, r.namePrefix)) {
        const std::string inner = pathWithin(r.sourceFolder, r.namePrefix);
        std::fprintf(stderr,
                     "kob: warning: %s holds only the folder %s, so every name will start with "
                     "%s twice; to pack its contents as %s/..., run: kob pack %s ...\n",
                     quotePath(r.sourceFolder).c_str(), quoteName(r.namePrefix).c_str(),
                     quoteName(r.namePrefix).c_str(), escapeName(r.namePrefix).c_str(),
                     quotePath(inner).c_str());
    }
}

int runPack(const PackOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    ProgressLine progressLine(stderr);
    BuildHooks hooks;
    // Before the signals' thread starts, while the table of handles may grow without a wait.
    platform::reserveHandles(handlesForBuild(options.request.jobs));
    // Before the build starts its workers, so that they leave the signals to the guard.
    const StopOnSignals interrupts(noticeOfInterruption("the build", "archive"));
    const TestPause pause;
    hooks.onProgress = [&](const BuildProgress& p) {
        progressLine.update(p);
        if (p.filesDone > 0) pause.reached();
    };
    // Sizes only for a line that shows the bytes to come: each costs a look-up of a name.
    BuildRequest request = options.request;
    request.listSizes = progressLine.draws();
    const BuildReport report = buildArchive(request, hooks);
    progressLine.clear();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (const std::optional<WorkerShortfall>& fewer = report.workerShortfall) {
        if (fewer->started == 0) {
            std::fprintf(stderr,
                         "kob: warning: none of %u workers could start (%s); packing went on "
                         "without them, as with --jobs 1\n",
                         fewer->asked, fewer->reason.c_str());
        } else {
            std::fprintf(stderr,
                         "kob: warning: only %u of %u workers could start (%s); packing went on "
                         "with those\n",
                         fewer->started, fewer->asked, fewer->reason.c_str());
        }
    }
    printSkipped(report.problems);
    if (!report.written) {
        std::fprintf(stderr, "kob: error: %s\n",
                     report.failure ? report.failure->what() : "unknown failure");
        return kExitFailed;
    }
    const std::uint64_t count = report.entryCount;
    std::printf("packed %llu %s into %s (%s): %llu bytes read, %llu bytes written, %.2f s\n",
                static_cast<unsigned long long>(count), count == 1 ? "entry" : "entries",
                escapePath(options.request.archivePath).c_str(),
                std::string(options.request.version.text()).c_str(),
                static_cast<unsigned long long>(report.bytesRead),
                static_cast<unsigned long long>(report.archiveSize), seconds);
    if (printSkippedTotal(report.problems)) return kExitProblems;
    return kExitOk;
}

}  // namespace

void addPackCommand(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<PackOptions>();
    BuildRequest& r = options->request;
    r.jobs = 0;
    r.listEntries = false;  // the summary gives their number only
    CLI::App* pack = app.add_subcommand("pack", "Pack a folder tree into an archive");
    pack->footer(
        "Entry names are PREFIX/path/below/SOURCE. Hidden files and folders (names beginning\n"
        "with '.') and anything that is not a regular file or folder are left out. A file\n"
        "whose entry name `kob extract` would refuse (one that holds a backslash) is skipped\n"
        "and named, and a PREFIX under which it would refuse every name (a '..' component, a\n"
        "backslash) is refused.\n"
        "The archive is written to a temporary file and replaces ARCHIVE only when complete,\n"
        "keeping its permissions. A link at ARCHIVE is followed; a folder, FIFO, socket or\n"
        "device there is refused.\n\n"
        "Exit status: 0 all eligible files packed; 1 archive written but some files skipped;\n"
        "2 no archive written (an existing one is untouched).");
    pack->add_option("SOURCE", r.sourceFolder, "Folder to pack")->required();
    pack->add_option("EXTRA", options->extras)->group("");
    pack->add_option("-o,--output", r.archivePath, "Archive to write")->capture_default_str();
    options->prefixOption = pack->add_option("--prefix", r.namePrefix, "Prefix of every entry name")
                                ->capture_default_str();
    options->likeOption =
        pack->add_option(
                "--like", options->like,
                "Take the version, method string and prefix of this archive (options given "
                "explicitly win)")
            ->type_name("ARCHIVE");
    options->methodOption =
        pack->add_option("--method", r.methodString,
                         "Method string for versions 1 and 2: '0' stores; otherwise applied last "
                         "character first, '1' run-length, '2' rank-prefix, others nothing")
            ->capture_default_str();
    options->formatOption = pack->add_option("--format", options->version, "Archive version")
                                ->check(CLI::IsMember({1, 2, 3}))
                                ->capture_default_str();
    pack->add_option("--exclude", r.excludes,
                     "Leave out files and folders whose path below SOURCE matches GLOB, as "
                     "tar --exclude does (repeatable)")
        ->type_name("GLOB")
        // One pattern each, as given: a list option would take the words after it as more
        // patterns (SOURCE too), and "[abc]" as the list of one pattern "abc".
        ->allow_extra_args(false);
    options->recordOption =
        pack->add_flag("--record-method", r.recordMethods,
                       "Versions 1 and 2: record the method string in the archive's header");
    pack->add_flag("--utf8-names", options->utf8Names,
                   "Write entry names in UTF-8, the same on every machine, instead of the "
                   "system's code page (Windows; a name it cannot hold is skipped). On POSIX "
                   "names are written as their bytes either way");
    pack->add_option("-j,--jobs", r.jobs,
                     "Workers that read and encode files, at most " + std::to_string(kMaxJobs) +
                         " (0: all cores)")
        ->check(CLI::Range(0u, kMaxJobs).description(""))
        ->capture_default_str();
    pack->callback([options, &exitStatus] {
        if (!options->extras.empty()) {
            std::fprintf(stderr,
                         "kob: error: pack takes one SOURCE folder, but %s follows it; to name "
                         "the archive, use -o %s\n",
                         quotePath(options->extras.front()).c_str(),
                         escapePath(options->extras.front()).c_str());
            exitStatus = kExitFailed;
            return;
        }
        // An empty --like (an unset variable in a script) is an archive that cannot be read,
        // not none: packing with the defaults would give the game another version.
        if (given(options->likeOption) && !takeLike(*options)) {
            exitStatus = kExitFailed;
            return;
        }
        if (!prefixIsSound(*options)) {
            exitStatus = kExitFailed;
            return;
        }
        warnAboutOptions(*options);
        options->request.version = FormatVersion(options->version);
        if (options->utf8Names) options->request.nameEncoding = NameEncoding::utf8;
        exitStatus = withOutputFlushed(runPack(*options), OutputRole::report);
    });
}

}  // namespace kob::cli
