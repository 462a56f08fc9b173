// `kob list`: the entries of an archive as a table, or as JSON for scripts.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/read_support.h"
#include "cli/standard_output.h"
#include "kob/kob.h"

namespace kob::cli {

namespace {

// The archive is opened, a missing version 2 method string is looked for, and the names given are
// turned into row indices that either printer can walk. Both printers write to stdout as they go
// and return how many entries did not decode, which happens only when hashes are asked for.
// Complaints go to stderr and do not stop the listing. Names without an entry, damaged entries and
// oversized ones are added up at the end, and any of them makes the exit status kExitProblems.
struct ListOptions {
    ArchiveArgs archive;
    bool json = false;
    bool hash = false;
    std::vector<std::string> names;
};

// These words are the "methodSource" values of the JSON output, so scripts may depend on them. The
// unknown source leaves the switch and takes the last return.
const char* sourceName(MethodSource source) {
    switch (source) {
        case MethodSource::perEntry:
            return "perEntry";
        case MethodSource::recorded:
            return "recorded";
        case MethodSource::given:
            return "given";
        case MethodSource::guessed:
            return "guessed";
        case MethodSource::unknown:
            break;
    }
    return "unknown";
}

std::string ratioText(std::uint64_t stored, std::uint64_t original) {
    // Avoids a division by zero, for a single empty entry as well as for totals of nothing.
    if (original == 0) return "-";
    // Large enough for the extreme case: the greatest 64-bit stored size over an original size of
    // 1 gives 22 digits before the point, 25 characters in all with the decimal and the percent
    // sign.
    char buffer[32];
    // 50 stored of 200 gives 25.0%, and 12 of 10 gives 120.0%: an entry that grew when packed
    // shows more than 100%.
    std::snprintf(buffer, sizeof buffer, "%.1f%%",
                  100.0 * static_cast<double>(stored) / static_cast<double>(original));
    return buffer;
}

// How a method string shows in the table: the empty one would leave a blank column.
std::string methodText(const ArchiveReader& reader, const EntryView& entry) {
    // Tested first, so that methodOf is not asked for a string the reader does not know. The empty
    // string shows as two quotes, which keeps it apart from the "?".
    if (reader.methodSource() == MethodSource::unknown) return "?";
    const std::string method = reader.methodOf(entry);
    return method.empty() ? "\"\"" : escapeName(method);
}

// The prefix as the heading and the JSON document show it.
std::string prefixText(const std::optional<std::string>& prefix) {
    return prefix ? quoteName(*prefix) : std::string("none");
}

// The hash of an entry's decoded bytes for the --hash column, or nothing when it does not
// decode (said on stderr, and counted in `damaged`).
std::optional<std::string> entryHash(const ArchiveReader& reader, const EntryView& entry,
                                     std::size_t& damaged) {
    try {
        return hashText(contentHashOf(reader, entry));
    } catch (const Error& e) {
        // Rows already printed may still be buffered; flushing them first puts the message after
        // them when both streams share a terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "kob: %s\n", e.what());
        // The caller's counter, carried on from row to row; the row itself is still listed, with a
        // placeholder for the hash.
        ++damaged;
        return std::nullopt;
    }
}

// Written entry by entry: a table of millions of entries makes a document larger than the table.
std::size_t printJson(const ArchiveReader& reader, const std::vector<std::size_t>& rows,
                      NameEncoding encoding, bool withHash) {
    std::size_t damaged = 0;
    const std::optional<std::string> prefix = commonPrefix(reader);
    // The archive-wide "method" is null in two cases, when it is unknown and when each entry has
    // its own. "methodSource" tells them apart, and in the second case each entry still gives its
    // method.
    const bool known = reader.methodSource() != MethodSource::unknown;
    const bool perEntry = reader.methodSource() == MethodSource::perEntry;
    std::string out =
        "{\n  \"archive\": " + jsonString(reader.displayName()) +
        ",\n  \"version\": " + std::to_string(static_cast<int>(reader.version())) +
        ",\n  \"method\": " + (known && !perEntry ? jsonString(reader.archiveMethod()) : "null") +
        ",\n  \"methodSource\": \"" + sourceName(reader.methodSource()) +
        "\",\n  \"prefix\": " + (prefix ? jsonString(*prefix) : "null") + ",\n  \"entries\": [";
    // Added up in 64 bits: two entries of 3,000,000,000 bytes make 6,000,000,000, which no longer
    // fits in 32.
    std::uint64_t stored = 0;
    std::uint64_t original = 0;
    const char* separator = "\n";
    for (const std::size_t row : rows) {
        const EntryView e = reader.entries()[row];
        stored += e.storedSize;
        original += e.originalSize;
        // `out` still holds the heading or the previous object. It is written with the separator
        // and then reused for this row, so only about one row of text is in memory at a time.
        out += separator;
        separator = ",\n";
        std::fputs(out.c_str(), stdout);
        out = "    {\"name\": " + jsonString(entryNameText(e.name, encoding)) +
              ", \"method\": " + (known ? jsonString(reader.methodOf(e)) : "null") +
              ", \"offset\": " + std::to_string(e.offset) +
              ", \"stored\": " + std::to_string(e.storedSize) + ", \"original\": " +
              (reader.hasOriginalSizes() ? std::to_string(e.originalSize) : "null");
        // Without --hash the key is absent; with it, an entry that does not decode has null, so a
        // script can tell the two apart.
        if (withHash) {
            const std::optional<std::string> hash = entryHash(reader, e, damaged);
            out += ", \"hash\": " + (hash ? "\"" + *hash + "\"" : std::string("null"));
        }
        out += "}";
    }
    // With no rows the heading is still in `out`, and the array closes at once as [].
    out += rows.empty() ? "]" : "\n  ]";
    out += ",\n  \"totals\": {\"entries\": " + std::to_string(rows.size()) +
           ", \"stored\": " + std::to_string(stored) +
           ", \"original\": " + (reader.hasOriginalSizes() ? std::to_string(original) : "null") +
           "}\n}\n";
    // Writes the last object, which the loop left in `out`, together with the totals.
    std::fputs(out.c_str(), stdout);
    return damaged;
}

// Walks the rows twice: once to find the width of the method column, then to print. The totals are
// gathered in the second pass.
std::size_t printTable(const ArchiveReader& reader, const std::vector<std::size_t>& rows,
                       NameEncoding encoding, bool withHash) {
    std::size_t damaged = 0;
    std::string method;
    switch (reader.methodSource()) {
        case MethodSource::perEntry:
            method = "a method per entry";
            break;
        case MethodSource::recorded:
            method = "method \"" + escapeName(reader.archiveMethod()) + "\" (recorded)";
            break;
        case MethodSource::given:
            method = "method \"" + escapeName(reader.archiveMethod()) + "\" (given)";
            break;
        case MethodSource::guessed:
            // A tie is said in the heading, because another method string would then decode the
            // entries just as well.
            method = "method \"" + escapeName(reader.archiveMethod()) + "\" (found by trying" +
                     (reader.guessTied() ? "; others decode the entries alike)" : ")");
            break;
        case MethodSource::unknown:
            method = "method not recorded (give --method)";
            break;
    }
    std::printf("%s: version %d (%s), %s, prefix %s\n", escapePath(reader.displayName()).c_str(),
                static_cast<int>(reader.version()),
                std::string(format::versionText(reader.version())).c_str(), method.c_str(),
                prefixText(commonPrefix(reader)).c_str());

    // The length of the heading "method", so the column never gets narrower than its title;
    // "total" fits in it too.
    int methodWidth = 6;
    for (const std::size_t row : rows) {
        const EntryView e = reader.entries()[row];
        // A longest method text of 14 characters makes the column 14 wide for the heading, the
        // rows and the total line alike.
        methodWidth = std::max(methodWidth, static_cast<int>(methodText(reader, e).size()));
    }
    const bool hasOriginal = reader.hasOriginalSizes();
    // The hash column is 18 wide: 16 for the hash and 2 blanks. This heading, the "?" placeholder
    // below and the blank in the total line must keep to that width together, or the names no
    // longer line up.
    const char* hashHeading = withHash ? "hash              " : "";
    std::printf("%-*s %10s %10s %7s  %s%s\n", methodWidth, "method", "stored", "original", "ratio",
                hashHeading, "name");
    std::uint64_t stored = 0;
    std::uint64_t original = 0;
    for (const std::size_t row : rows) {
        const EntryView e = reader.entries()[row];
        stored += e.storedSize;
        original += e.originalSize;
        std::string hash;
        // A row whose entry does not decode stays in the table with "?" for its hash, and its
        // sizes still count in the totals.
        if (withHash) hash = entryHash(reader, e, damaged).value_or("?               ") + "  ";
        // The strings behind these c_str() calls are temporaries that live until the whole printf
        // call has ended, so they must stay inside it. Archives without original sizes show "-"
        // for both size and ratio.
        std::printf("%-*s %10u %10s %7s  %s%s\n", methodWidth, methodText(reader, e).c_str(),
                    e.storedSize, hasOriginal ? std::to_string(e.originalSize).c_str() : "-",
                    hasOriginal ? ratioText(e.storedSize, e.originalSize).c_str() : "-",
                    hash.c_str(), escapeName(entryNameText(e.name, encoding)).c_str());
    }
    const std::size_t count = rows.size();
    // The ratio comes from the sums and is not the mean of the rows: 10 of 100 and 300 of 300 give
    // 310 of 400, or 77.5%, where the mean would be 55%.
    std::printf("%-*s %10llu %10s %7s  %s%zu %s\n", methodWidth, "total",
                static_cast<unsigned long long>(stored),
                hasOriginal ? std::to_string(original).c_str() : "-",
                hasOriginal ? ratioText(stored, original).c_str() : "-",
                withHash ? "                  " : "", count, count == 1 ? "entry" : "entries");
    return damaged;
}

// Names every entry of `rows` whose original size is over --max-entry-size; returns how many.
std::size_t reportOversized(const ArchiveReader& reader, const std::vector<std::size_t>& rows,
                            std::size_t limit) {
    // Without recorded original sizes there is nothing to hold against the limit, so no entry is
    // named.
    if (!reader.hasOriginalSizes()) return 0;
    std::size_t count = 0;
    for (const std::size_t row : rows) {
        const EntryView e = reader.entries()[row];
        // A size equal to the limit passes: with a limit of 100, an entry of 100 bytes is not
        // named and one of 101 is.
        if (e.originalSize <= limit) continue;
        std::fprintf(stderr,
                     "kob: %s: %s: its original size of %u bytes exceeds the limit of %zu "
                     "bytes\n",
                     quotePath(reader.displayName()).c_str(), quoteName(e.name).c_str(),
                     e.originalSize, limit);
        ++count;
    }
    return count;
}

int runList(const ListOptions& options) {
    std::optional<ArchiveReader> reader = openOrReport(options.archive);
    if (!reader) return kExitFailed;
    // A version 2 archive that records no method string shows the one reading it would find;
    // when none can be found, the table says how to give it.
    if (reader->methodSource() == MethodSource::unknown &&
        reader->version() == ArchiveVersion::v2) {
        // The Error is dropped on purpose, because names and sizes can be listed without a method
        // string; `kob extract` stops at the same point.
        try {
            reader->determineMethod();
        } catch (const Error&) {
        }
    }
    const NameEncoding encoding = options.archive.nameEncoding();
    std::vector<std::string> recorded;
    for (const std::string& name : options.names) {
        std::optional<std::string> text = platform::entryNameFromPath(name, encoding);
        // A name that does not convert is matched as typed, so it can still be reported below when
        // it has no entry.
        recorded.push_back(text ? std::move(*text) : name);
    }
    const EntrySelection selection = selectEntries(*reader, recorded);
    // Names without an entry are told before the listing starts and do not prevent it; they count
    // towards the exit status at the end.
    for (const std::string& name : selection.unmatched) {
        std::fprintf(stderr, "kob: %s: no entry named %s\n",
                     quotePath(reader->displayName()).c_str(),
                     quoteName(entryNameText(name, encoding)).c_str());
    }
    // Both printers take the same arguments and return the same count, so the choice of format
    // does not affect the exit status.
    const std::size_t damaged =
        options.json ? printJson(*reader, selection.indices, encoding, options.hash)
                     : printTable(*reader, selection.indices, encoding, options.hash);
    // With --hash every listed entry was decoded, and the decode named those over the limit.
    const std::size_t oversized =
        options.hash ? 0
                     : reportOversized(*reader, selection.indices,
                                       readOptionsOf(options.archive).maxEntrySize);
    // The three counts are summed before the comparison: 0 oversized, 1 damaged and 2 unmatched
    // make 3, and so kExitProblems.
    return oversized + damaged + selection.unmatched.size() > 0 ? kExitProblems : kExitOk;
}

}  // namespace

// CLI11 keeps references to the fields of the options and fills them during the parse, after this
// function has returned. The shared_ptr copied into the callback keeps them alive until then.
void addListCommand(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* list = app.add_subcommand("list", "List the entries of an archive");
    list->footer(
        "The heading gives the version, the method string and how it is known (recorded in the\n"
        "header, given with --method, found by trying: version 2 only) and the prefix, the first\n"
        "name component that every entry shares. Then one row per entry: method string, stored\n"
        "size, original size and stored/original ratio (versions 2 and 3), with --hash a 64-bit\n"
        "FNV-1a hash of its decoded bytes, name; then the totals. Control characters in names\n"
        "are shown as \\xNN. --json gives the same as a JSON document; bytes of a name that are\n"
        "not UTF-8 appear there as \\u00XX. Entries whose original size is over\n"
        "--max-entry-size, and with --hash entries that do not decode, are named on stderr.\n\n"
        "Exit status: 0 listed; 1 listed, some entries over --max-entry-size or damaged; 2 the\n"
        "archive cannot be read or breaks the format.");
    addArchiveArgs(*list, options->archive);
    list->add_flag("--json", options->json, "Print a JSON document");
    list->add_option("NAME", options->names,
                     "Only these entries (or folders of entries); '*', '?' and '[...]' match "
                     "within a folder, '**' across folders");
    list->add_flag("--hash", options->hash,
                   "Decode every entry and show a 64-bit FNV-1a hash of its bytes");
    // exitStatus is captured by reference and must outlive the parse. The listing is what the
    // command was asked for, in either format, so the role is product in both.
    list->callback([options, &exitStatus] {
        exitStatus = withOutputFlushed(runList(*options), OutputRole::product);
    });
}

}  // namespace kob::cli
