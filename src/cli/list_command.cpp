// `kob list`: the entries of an archive as a table, or as JSON for scripts.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/read_support.h"
#include "kob/kob.h"

namespace kob::cli {

namespace {

struct ListOptions {
    ArchiveArgs archive;
    bool json = false;
};

// Length of the well-formed UTF-8 sequence at `text[i]`, or 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0u) != 0x80u) return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    const bool overlong =
        (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (overlong || surrogate || codePoint > 0x10FFFF) return 0;
    return length;
}

// A JSON string. Names may hold any byte: control characters (C0 and C1) are escaped, and a byte
// that is not part of well-formed UTF-8 becomes \u00XX, its Latin-1 reading.
std::string jsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceLength(text, i);
        const auto byte = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F are the C1 controls: escaped like the C0 ones.
        const bool c1Control =
            length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1Control) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            out += "\\u00";
            out += kHex[next >> 4];
            out += kHex[next & 0xF];
            i += length;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        ++i;
        switch (byte) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out + "\"";
}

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
    if (original == 0) return "-";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f%%",
                  100.0 * static_cast<double>(stored) / static_cast<double>(original));
    return buffer;
}

// How a method string shows in the table: the empty one would leave a blank column.
std::string methodText(const ArchiveReader& reader, const EntryView& entry) {
    if (reader.methodSource() == MethodSource::unknown) return "?";
    const std::string method = reader.methodOf(entry);
    return method.empty() ? "\"\"" : escapeName(method);
}

// Written entry by entry: a table of millions of entries makes a document larger than the table.
void printJson(const ArchiveReader& reader, NameEncoding encoding) {
    const bool known = reader.methodSource() != MethodSource::unknown;
    const bool perEntry = reader.methodSource() == MethodSource::perEntry;
    std::string out =
        "{\n  \"archive\": " + jsonString(reader.displayName()) +
        ",\n  \"version\": " + std::to_string(static_cast<int>(reader.version())) +
        ",\n  \"method\": " + (known && !perEntry ? jsonString(reader.archiveMethod()) : "null") +
        ",\n  \"methodSource\": \"" + sourceName(reader.methodSource()) + "\",\n  \"entries\": [";
    std::uint64_t stored = 0;
    std::uint64_t original = 0;
    const char* separator = "\n";
    for (const EntryView& e : reader.entries()) {
        stored += e.storedSize;
        original += e.originalSize;
        out += separator;
        separator = ",\n";
        std::fputs(out.c_str(), stdout);
        out = "    {\"name\": " + jsonString(entryNameText(e.name, encoding)) +
              ", \"method\": " + (known ? jsonString(reader.methodOf(e)) : "null") +
              ", \"offset\": " + std::to_string(e.offset) +
              ", \"stored\": " + std::to_string(e.storedSize) + ", \"original\": " +
              (reader.hasOriginalSizes() ? std::to_string(e.originalSize) : "null") + "}";
    }
    out += reader.entries().empty() ? "]" : "\n  ]";
    out += ",\n  \"totals\": {\"entries\": " + std::to_string(reader.entries().size()) +
           ", \"stored\": " + std::to_string(stored) +
           ", \"original\": " + (reader.hasOriginalSizes() ? std::to_string(original) : "null") +
           "}\n}\n";
    std::fputs(out.c_str(), stdout);
}

void printTable(const ArchiveReader& reader, NameEncoding encoding) {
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
            method = "method \"" + escapeName(reader.archiveMethod()) + "\" (guessed)";
            break;
        case MethodSource::unknown:
            method = "method not recorded (give --method)";
            break;
    }
    std::printf("%s: version %d (%s), %s\n", escapePath(reader.displayName()).c_str(),
                static_cast<int>(reader.version()),
                std::string(format::versionText(reader.version())).c_str(), method.c_str());

    int methodWidth = 6;
    for (const EntryView& e : reader.entries()) {
        methodWidth = std::max(methodWidth, static_cast<int>(methodText(reader, e).size()));
    }
    const bool hasOriginal = reader.hasOriginalSizes();
    std::printf("%-*s %10s %10s %7s  %s\n", methodWidth, "method", "stored", "original", "ratio",
                "name");
    std::uint64_t stored = 0;
    std::uint64_t original = 0;
    for (const EntryView& e : reader.entries()) {
        stored += e.storedSize;
        original += e.originalSize;
        std::printf("%-*s %10u %10s %7s  %s\n", methodWidth, methodText(reader, e).c_str(),
                    e.storedSize, hasOriginal ? std::to_string(e.originalSize).c_str() : "-",
                    hasOriginal ? ratioText(e.storedSize, e.originalSize).c_str() : "-",
                    escapeName(entryNameText(e.name, encoding)).c_str());
    }
    const std::size_t count = reader.entries().size();
    std::printf("%-*s %10llu %10s %7s  %zu %s\n", methodWidth, "total",
                static_cast<unsigned long long>(stored),
                hasOriginal ? std::to_string(original).c_str() : "-",
                hasOriginal ? ratioText(stored, original).c_str() : "-", count,
                count == 1 ? "entry" : "entries");
}

// Names every entry whose original size is over --max-entry-size; returns how many.
std::size_t reportOversized(const ArchiveReader& reader, std::size_t limit) {
    if (!reader.hasOriginalSizes()) return 0;
    std::size_t count = 0;
    for (const EntryView e : reader.entries()) {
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
    const std::optional<ArchiveReader> reader = openOrReport(options.archive);
    if (!reader) return kExitFailed;
    if (options.json) {
        printJson(*reader, options.archive.nameEncoding());
    } else {
        printTable(*reader, options.archive.nameEncoding());
    }
    const std::size_t oversized =
        reportOversized(*reader, readOptionsOf(options.archive).maxEntrySize);
    return oversized > 0 ? kExitProblems : kExitOk;
}

}  // namespace

void addListCommand(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<ListOptions>();
    CLI::App* list = app.add_subcommand("list", "List the entries of an archive");
    list->footer(
        "One row per entry: method string, stored size, original size and stored/original\n"
        "ratio (versions 2 and 3), name; then the totals. Control characters in names are shown\n"
        "as \\xNN. --json gives the same as a JSON document; bytes of a name that are not UTF-8\n"
        "appear there as \\u00XX. The method of a version 1 or 2 archive shows as '?' unless it\n"
        "is recorded in its header or given with --method. Entries whose original size is over\n"
        "--max-entry-size are named on stderr.\n\n"
        "Exit status: 0 listed; 1 listed, some entries over --max-entry-size; 2 the archive\n"
        "cannot be read or breaks the format.");
    addArchiveArgs(*list, options->archive);
    list->add_flag("--json", options->json, "Print a JSON document");
    list->callback([options, &exitStatus] { exitStatus = runList(*options); });
}

}  // namespace kob::cli
