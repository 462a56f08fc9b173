// The archive argument, --method and --max-entry-size of the reading commands, and their
// error line.
#include "cli/read_support.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

#include "cli/size_arg.h"
#include "kob/kob.h"

namespace kob::cli {

// Declares the arguments that commands reading an archive share, turns them into ReadOptions,
// opens the archive, and prints errors and notes about its method string on stderr. addArchiveArgs
// must run first: it binds the options to an ArchiveArgs, which has to stay in place until parsing
// is done. readOptionsOf then uses the stored option pointers to tell an option that was given
// from one left out. The functions on the method string compare the one the reader uses with the
// one the archive records, and choose by methodSource() whether there is anything to say.
void addArchiveArgs(CLI::App& command, ArchiveArgs& args) {
    command.add_option("ARCHIVE", args.archive, "Archive to read")->required();
    args.methodOption = command.add_option(
        "--method", args.method,
        "Versions 1 and 2: the method string the archive was packed with (wins over one its "
        "header records)");
    args.maxEntrySizeOption =
        command
            .add_option("--max-entry-size", args.maxEntrySize,
                        "Refuse entries that claim or decode to more bytes than SIZE (K, M, G "
                        "suffixes)")
            ->type_name("SIZE")
            ->check(
                [](const std::string& text) {
                    // CLI11 takes an empty string as a pass and any other as the error text.
                    // Refusing bad sizes here is what lets readOptionsOf dereference parseSize's
                    // result untested.
                    return parseSize(text) ? std::string()
                                           : quoteName(text) +
                                                 " is not a size (digits, optionally followed "
                                                 "by K, M or G)";
                },
                "SIZE");
    command.add_flag("--utf8-names", args.utf8Names,
                     "The archive's names are UTF-8 (packed with --utf8-names), not in the "
                     "system's code page; the same on POSIX, where names are bytes");
}

ReadOptions readOptionsOf(const ArchiveArgs& args) {
    ReadOptions options;
    // Asks whether the option was given, not whether the text is empty, so an empty --method still
    // reaches the reader as a given string.
    if (args.methodOption != nullptr && args.methodOption->count() > 0)
        options.method = args.method;
    // For "64K" parseSize returns 64 << 10 = 65536. The minimum is taken in 64 bits, before the
    // cast, so that a narrower size_t cannot cut the number before it is compared.
    if (args.maxEntrySizeOption != nullptr && args.maxEntrySizeOption->count() > 0) {
        // No entry can be larger than the format allows, whatever the limit says.
        options.maxEntrySize = static_cast<std::size_t>(
            std::min<std::uint64_t>(*parseSize(args.maxEntrySize), format::kMaxEntrySize));
    }
    return options;
}

void printError(const Error& error) {
    const char* hint = error.code() == ErrorCode::unknownMethod ? " (--method)" : "";
    std::fprintf(stderr, "kob: error: %s%s\n", error.what(), hint);
}

bool emptyFolderGiven(bool given, const std::string& folder, const char* option) {
    // An option left out leaves the same empty string behind, so `given` is what tells the two
    // apart.
    if (!given || !folder.empty()) return false;
    std::fprintf(stderr, "kob: error: %s '': no folder given\n", option);
    return true;
}

std::optional<ArchiveReader> openOrReport(const ArchiveArgs& args) {
    try {
        ArchiveReader reader = ArchiveReader::open(pathOfText(args.archive), readOptionsOf(args));
        noteMethodOverride(reader);
        return reader;
    } catch (const Error& e) {
        printError(e);
        return std::nullopt;
    }
}

void noteMethodOverride(const ArchiveReader& reader) {
    const auto& recorded = reader.recordedMethod();
    if (reader.methodSource() != MethodSource::given || !recorded ||
        *recorded == reader.archiveMethod()) {
        return;
    }
    std::fprintf(stderr, "kob: note: %s records the method string \"%s\"; using \"%s\" as given\n",
                 quotePath(reader.displayName()).c_str(), escapeName(*recorded).c_str(),
                 escapeName(reader.archiveMethod()).c_str());
}

}  // namespace kob::cli

namespace kob::cli {

void noteFoundMethod(const ArchiveReader& reader) {
    if (reader.methodSource() != MethodSource::guessed) return;
    std::fprintf(stderr,
                 "kob: note: %s records no method string; found \"%s\" by trying (--method "
                 "gives it)\n",
                 quotePath(reader.displayName()).c_str(),
                 escapeName(reader.archiveMethod()).c_str());
}

}  // namespace kob::cli

namespace kob::cli {

bool givenMethodFits(const ArchiveReader& reader, const char* outcome) {
    const auto& recorded = reader.recordedMethod();
    // True means only that there is no objection: another version, a string that was not given, or
    // one equal to the recorded string passes without methodMisfit being asked.
    if (reader.version() != ArchiveVersion::v1 || reader.methodSource() != MethodSource::given ||
        (recorded && *recorded == reader.archiveMethod())) {
        return true;
    }
    const std::string misfit = methodMisfit(reader);
    if (misfit.empty()) return true;
    std::fprintf(stderr, "kob: error: the method string \"%s\" cannot be right: %s; %s\n",
                 escapeName(reader.archiveMethod()).c_str(), misfit.c_str(), outcome);
    return false;
}

}  // namespace kob::cli
