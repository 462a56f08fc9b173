// What `kob list`, `kob extract` and `kob verify` share: the archive argument, the method
// and entry size options, and the one way they open an archive and report that it cannot be
// read.
#pragma once

#include <optional>
#include <string>

#include "kob/kob.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kob::cli {

struct ArchiveArgs {
    std::string archive;
    std::string method;
    CLI::Option* methodOption = nullptr;
    std::string maxEntrySize;
    CLI::Option* maxEntrySizeOption = nullptr;
    bool utf8Names = false;

    NameEncoding nameEncoding() const {
        return utf8Names ? NameEncoding::utf8 : NameEncoding::codePage;
    }
};

// Adds the ARCHIVE argument, --method, --max-entry-size and --utf8-names to `command`.
void addArchiveArgs(CLI::App& command, ArchiveArgs& args);

// The reader's options from the arguments.
ReadOptions readOptionsOf(const ArchiveArgs& args);

// "kob: error: <what>", with a pointer to --method when that is what is missing.
void printError(const Error& error);

// True, having said so, when `option` was given an empty folder: an unset variable in a script,
// which would otherwise read as the option not given, and the walk or comparison that was asked
// for would not happen.
bool emptyFolderGiven(bool given, const std::string& folder, const char* option);

// Opens the archive, or prints why it cannot be and returns nothing.
std::optional<ArchiveReader> openOrReport(const ArchiveArgs& args);

// Version 1, method string given (and not the one recorded): says why it cannot be right, when
// it cannot, and returns false; `outcome` ends the message ("nothing extracted").
bool givenMethodFits(const ArchiveReader& reader, const char* outcome);

// A note on stderr naming the method string that was found by trying, when it was.
void noteFoundMethod(const ArchiveReader& reader);

// A note on stderr when --method differs from the method string the header records.
void noteMethodOverride(const ArchiveReader& reader);

}  // namespace kob::cli
