// The archive argument and --method of the reading commands, and their error line.
#include "cli/read_support.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace kob::cli {

void addArchiveArgs(CLI::App& command, ArchiveArgs& args) {
    command.add_option("ARCHIVE", args.archive, "Archive to read")->required();
    args.methodOption = command.add_option(
        "--method", args.method,
        "Versions 1 and 2: the method string the archive was packed with, when its header "
        "records none (a recorded one takes precedence)");
}

ReadOptions readOptionsOf(const ArchiveArgs& args) {
    ReadOptions options;
    if (args.methodOption != nullptr && args.methodOption->count() > 0)
        options.method = args.method;
    return options;
}

void printError(const Error& error) {
    const char* hint = error.code() == ErrorCode::unknownMethod ? " (--method)" : "";
    std::fprintf(stderr, "kob: error: %s%s\n", error.what(), hint);
}

std::optional<ArchiveReader> openOrReport(const ArchiveArgs& args) {
    try {
        return ArchiveReader::open(args.archive, readOptionsOf(args));
    } catch (const Error& e) {
        printError(e);
        return std::nullopt;
    }
}

}  // namespace kob::cli
