// `kob verify`: verifyArchive checks an archive's structure, decodes every entry, and optionally
// compares it with the folder it was packed from; each problem is told as it is found.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/read_support.h"
#include "cli/standard_output.h"
#include "kob/kob.h"

namespace kob::cli {

namespace {

// Opens an archive, has verifyArchive check it, and tells each problem on stderr through a hook,
// with a total at the end. runVerify first settles which method string is used, because the
// entries are decoded with it. Its exit status keeps two outcomes apart: kExitProblems for
// something wrong that was found, also when the archive is too broken to open, and kExitFailed
// when the check could not be carried out. The one line on standard output is printed only when
// nothing was found. The options are shared with the parser's callback, which fills in
// againstGiven before the run.
struct VerifyOptions {
    ArchiveArgs archive;
    std::string against;
    bool againstGiven = false;  // --against, even an empty one, which names no folder
    std::string prefix = "DATA";
    std::vector<std::string> excludes;
    std::vector<std::string> names;
};

// When no entry has its file in SOURCE and SOURCE holds only a folder named like the prefix (an
// extraction's folder), the folder below is what was meant: say so, with the command.
void hintAtFolderBelow(const ArchiveReader& reader, const VerifyReport& report,
                       const VerifyOptions& options) {
    // Without the test for no entries, an empty archive would pass the comparison below as 0 == 0
    // and could earn a hint.
    if (options.against.empty() || reader.entries().empty()) return;
    std::size_t notInSource = 0;
    // Each comparison adds 1 or 0. With 3 entries the hint goes on only at a count of 3; at 2 one
    // entry did find its file, so SOURCE is the right folder.
    for (const VerifyProblem& problem : report.problems)
        notInSource += problem.kind == VerifyProblem::Kind::notInSource;
    if (notInSource != reader.entries().size()) return;
    if (!holdsOnlyFolderNamed(options.against, options.prefix)) return;
    // With --against out and the prefix DATA, this is the folder DATA inside out, which the
    // suggested command then compares with.
    const std::string inner = pathWithin(options.against, options.prefix);
    std::fprintf(stderr,
                 "kob: hint: %s holds only the folder %s, which the names already start with; "
                 "run: kob verify %s --against %s\n",
                 quotePath(options.against).c_str(), quoteName(options.prefix).c_str(),
                 quotePath(options.archive.archive).c_str(), quotePath(inner).c_str());
}

int runVerify(const VerifyOptions& options) {
    if (emptyFolderGiven(options.againstGiven, options.against, "--against")) return kExitFailed;
    // Declared outside the try block because the reader is needed long after it; past the handlers
    // it always holds a value, since every failure returns.
    std::optional<ArchiveReader> reader;
    try {
        // Not opened through openOrReport, which prints each Error alike and drops its code; the
        // code is needed below to choose between the two exit statuses.
        reader = ArchiveReader::open(pathOfText(options.archive.archive),
                                     readOptionsOf(options.archive));
        noteMethodOverride(*reader);
        // Must come before verifyArchive, so that the entries are not decoded with the method
        // still unknown. An Error thrown while trying is handled below like one from opening.
        if (reader->version() == ArchiveVersion::v2 &&
            reader->methodSource() == MethodSource::unknown) {
            reader->determineMethod();
            noteFoundMethod(*reader);
        }
        // Here the argument is at fault and not the archive, hence kExitFailed. Asking before
        // verifyArchive runs gives one message about the string.
        if (!givenMethodFits(*reader, "give the one it was packed with")) return kExitFailed;
    } catch (const Error& e) {
        // A broken archive is what verify is there to find; one it cannot read is a failure.
        if (e.code() != ErrorCode::badArchive) {
            printError(e);
            return kExitFailed;
        }
        // Printed without the word "error", unlike printError, because this is a result of the
        // check; the status is the one for problems found.
        std::fprintf(stderr, "kob: %s\n", e.what());
        return kExitProblems;
    }

    VerifyRequest request;
    // Borrowed: `reader` must be neither reset nor reassigned until verifyArchive has returned.
    request.reader = &*reader;
    request.archivePath = options.archive.archive;
    request.against = options.against;
    request.prefix = options.prefix;
    request.excludes = options.excludes;
    request.nameEncoding = options.archive.nameEncoding();
    request.names = options.names;
    request.listEntries = false;  // the summary gives their number only
    const std::string& archive = reader->displayName();
    // The hook captures locals by reference, so it must not be kept beyond this function.
    VerifyHooks hooks;
    // Each line as the problem is found.
    hooks.onProblem = [&](const VerifyProblem& problem) {
        // There is no default case: a kind added to the enum without a case here would print no
        // line, yet still count in the total below.
        switch (problem.kind) {
            // Names a path in SOURCE, not an entry, so sourcePath is printed as it is, without
            // entryNameText.
            case VerifyProblem::Kind::sourceSkipped:
                std::fprintf(stderr, "kob: skipped %s: %s\n", quotePath(problem.sourcePath).c_str(),
                             problem.message.c_str());
                break;
            case VerifyProblem::Kind::damaged:
                // The reader's message names the archive and the entry.
                std::fprintf(stderr, "kob: %s\n", problem.message.c_str());
                break;
            // These kinds share one line of archive, entry and message, so each of them needs
            // entryName filled in, even missingFromArchive, where the archive has no such entry.
            case VerifyProblem::Kind::refused:
            case VerifyProblem::Kind::breaksFormat:
            case VerifyProblem::Kind::notInSource:
            case VerifyProblem::Kind::differs:
            case VerifyProblem::Kind::missingFromArchive:
                std::fprintf(
                    stderr, "kob: %s: %s: %s\n", quotePath(archive).c_str(),
                    quoteName(entryNameText(problem.entryName, request.nameEncoding)).c_str(),
                    problem.message.c_str());
                break;
        }
    };
    const VerifyReport report = verifyArchive(request, hooks);
    // Looked at before the problems are counted: lines the hook has printed stand, but a run that
    // broke off gives neither a total nor an OK.
    if (report.failure) {
        printError(*report.failure);
        return kExitFailed;
    }
    // These do not come through the hook, so they are printed here. They are the user's own
    // arguments, not stored names, and need no decoding by entryNameText.
    for (const std::string& name : report.unmatchedNames) {
        std::fprintf(stderr, "kob: %s: no entry named %s\n", quotePath(archive).c_str(),
                     quoteName(name).c_str());
    }

    if (!report.problems.empty() || !report.unmatchedNames.empty()) {
        // Both lists count: 2 problems and 1 name without an entry make 3.
        std::fprintf(stderr, "kob: %s: %zu problem(s) found\n", quotePath(archive).c_str(),
                     report.problems.size() + report.unmatchedNames.size());
        hintAtFolderBelow(*reader, report, options);
        return kExitProblems;
    }
    const std::uint64_t count = report.entryCount;
    // The joined text is a temporary that lives until the end of the whole printf statement, so
    // its c_str() stays valid for the call. Moving that pointer into a variable first would leave
    // it dangling.
    std::printf(
        "%s: OK, %llu %s%s\n", escapePath(archive).c_str(), static_cast<unsigned long long>(count),
        count == 1 ? "entry" : "entries",
        options.against.empty() ? "" : (", the same as " + escapePath(options.against)).c_str());
    return kExitOk;
}

}  // namespace

void addVerifyCommand(CLI::App& app, int& exitStatus) {
    // Shared with the callback below, because parsing writes to these fields after this function
    // has returned.
    auto options = std::make_shared<VerifyOptions>();
    CLI::App* verify =
        app.add_subcommand("verify", "Check an archive, and compare it with its source folder");
    verify->footer(
        "Checks the archive's structure and decodes every entry (or those that the NAMEs take,\n"
        "as for `kob extract`), naming each that fails. With\n"
        "--against, also walks SOURCE as `kob pack` does (give the same --prefix and --exclude)\n"
        "and names every entry that is missing from the archive, only in the archive, or\n"
        "different from its file, and every file that `kob pack` skips, with its reason.\n"
        "Entries that `kob extract` refuses are named with its reason.\n"
        "Entries are decoded and compared as streams, so memory stays small whatever an entry\n"
        "claims; --max-entry-size refuses entries that claim or decode to more.\n\n"
        "Exit status: 0 all is well; 1 something was found wrong or could not be compared;\n"
        "2 the archive cannot be read, its method string is unknown, or SOURCE cannot be walked.");
    // Comes before NAME is added: CLI11 fills positionals in the order they were added, so the
    // first word is ARCHIVE and the rest are NAMEs.
    addArchiveArgs(*verify, options->archive);
    const CLI::Option* against =
        verify->add_option("--against", options->against, "Folder the archive was packed from")
            ->type_name("SOURCE");
    // capture_default_str reads the field at this moment, so the help shows DATA only because the
    // struct has already set it.
    verify->add_option("--prefix", options->prefix, "Prefix of every entry name, as given to pack")
        ->capture_default_str();
    verify->add_option("--exclude", options->excludes, "As given to pack (repeatable)")
        ->type_name("GLOB")
        ->allow_extra_args(false);  // one pattern each, word for word, as pack takes it
    verify->add_option("NAME", options->names,
                       "Only these entries (or folders of entries), and with --against only "
                       "their files; '*', '?' and '[...]' match within a folder, '**' across "
                       "folders");
    // With the product role, output that cannot be written gives kExitFailed, even after a clean
    // check: a script waiting for the OK line never received it.
    verify->callback([options, against, &exitStatus] {
        options->againstGiven = against->count() > 0;
        exitStatus = withOutputFlushed(runVerify(*options), OutputRole::product);
    });
}

}  // namespace kob::cli
