// `kob diff`: what differs between two archives, entry by entry, by diffArchives; as lines for a
// person or a JSON document for a script.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/read_support.h"
#include "cli/standard_output.h"
#include "kob/kob.h"

namespace kob::cli {

namespace {

// Both archives are opened before anything is compared, so a side that cannot be read ends the run
// first. The differences then come back as one list, and a single loop over it sends damaged
// entries to stderr and the others to stdout as lines, or into one JSON string that is printed
// whole at the end. Damaged entries are counted apart from real differences, and that count is
// looked at first when the exit status is chosen. The option object is filled by CLI11 and read
// only once the subcommand's callback runs.
struct DiffOptions {
    std::string first;
    std::string second;
    std::string method;
    // Set by addDiffCommand and owned by the CLI11 app. openSide dereferences it unchecked, so it
    // must be set before runDiff is called.
    CLI::Option* methodOption = nullptr;
    bool storage = false;
    bool json = false;
    bool utf8Names = false;
};

// Opens one side, its method string settled (given, recorded, or found by trying, said so).
std::optional<ArchiveReader> openSide(const std::string& path, const DiffOptions& options) {
    try {
        ReadOptions read;
        // The option's count decides, not the text: an empty method string given on the command
        // line still counts as given.
        if (options.methodOption->count() > 0) read.method = options.method;
        ArchiveReader reader = ArchiveReader::open(path, read);
        noteMethodOverride(reader);
        // An Error thrown here is reported like a failed open, so a side whose method string
        // cannot be settled never reaches the comparison.
        reader.determineMethod();
        noteFoundMethod(reader);
        return reader;
    } catch (const Error& e) {
        printError(e);
        return std::nullopt;
    }
}

// The strings are part of the JSON output, so changing one changes what scripts read. The switch
// has no default and names each kind; damaged leaves it by break and takes the last return.
const char* kindKey(EntryDifference::Kind kind) {
    switch (kind) {
        case EntryDifference::Kind::onlyInFirst:
            return "onlyInFirst";
        case EntryDifference::Kind::onlyInSecond:
            return "onlyInSecond";
        case EntryDifference::Kind::content:
            return "content";
        case EntryDifference::Kind::stored:
            return "stored";
        case EntryDifference::Kind::damaged:
            break;
    }
    return "damaged";
}

// The entry's name for the text: a table that repeats the name also says which entry it is.
std::string shownName(const EntryDifference& d, const std::string& name) {
    std::string shown = escapeName(name);
    // The count starts at 0 but is shown from 1: occurrence 1 reads "entry 2 of that name", while
    // the first entry of a name gets no suffix.
    if (d.occurrence > 0) shown += ", entry " + std::to_string(d.occurrence + 1) + " of that name";
    return shown;
}

std::string storageText(const EntryDifference& d) {
    return "method \"" + escapeName(d.firstMethod) + "\", " + std::to_string(d.firstStored) +
           " bytes stored against method \"" + escapeName(d.secondMethod) + "\", " +
           std::to_string(d.secondStored);
}

int runDiff(const DiffOptions& options) {
    const std::optional<ArchiveReader> first = openSide(options.first, options);
    // The second archive is not opened when the first fails, so one run reports one failed side.
    if (!first) return kExitFailed;
    const std::optional<ArchiveReader> second = openSide(options.second, options);
    if (!second) return kExitFailed;
    const NameEncoding encoding = options.utf8Names ? NameEncoding::utf8 : NameEncoding::codePage;
    const ArchiveDifferences diff = diffArchives(*first, *second, options.storage);

    // Damaged items sit in the same list as the differences, so they are counted here to be taken
    // off again below.
    std::size_t damaged = 0;
    std::string json = "{\n  \"first\": " + jsonString(first->displayName()) +
                       ",\n  \"second\": " + jsonString(second->displayName()) +
                       ",\n  \"differences\": [";
    // A newline goes before the first object and a comma with a newline before each later one, so
    // no trailing comma has to be removed. Damaged items leave it untouched.
    const char* separator = "\n";
    for (const EntryDifference& d : diff.items) {
        const std::string name = entryNameText(d.name, encoding);
        if (d.kind == EntryDifference::Kind::damaged) {
            ++damaged;
            // Goes to stderr in both modes, which keeps the JSON on stdout a valid document.
            std::fprintf(stderr, "kob: %s\n", d.detail.c_str());
            continue;
        }
        if (options.json) {
            json += separator;
            separator = ",\n";
            json +=
                "    {\"name\": " + jsonString(name) + ", \"kind\": \"" + kindKey(d.kind) + "\"";
            if (d.occurrence > 0) json += ", \"occurrence\": " + std::to_string(d.occurrence + 1);
            // Only these two kinds compare an entry present on both sides. Objects of the other
            // kinds carry no "first" and "second", so a script must look at "kind" before it reads
            // them.
            if (d.kind == EntryDifference::Kind::content ||
                d.kind == EntryDifference::Kind::stored) {
                json += ", \"first\": {\"method\": " + jsonString(d.firstMethod) +
                        ", \"stored\": " + std::to_string(d.firstStored) +
                        "}, \"second\": {\"method\": " + jsonString(d.secondMethod) +
                        ", \"stored\": " + std::to_string(d.secondStored) + "}";
            }
            json += "}";
            continue;
        }
        switch (d.kind) {
            case EntryDifference::Kind::onlyInFirst:
                std::printf("only in %s: %s\n", escapePath(first->displayName()).c_str(),
                            shownName(d, name).c_str());
                break;
            case EntryDifference::Kind::onlyInSecond:
                std::printf("only in %s: %s\n", escapePath(second->displayName()).c_str(),
                            shownName(d, name).c_str());
                break;
            case EntryDifference::Kind::content:
                std::printf("differs: %s (%s)\n", shownName(d, name).c_str(), d.detail.c_str());
                break;
            case EntryDifference::Kind::stored:
                std::printf("stored differently: %s (%s)\n", shownName(d, name).c_str(),
                            storageText(d).c_str());
                break;
            // Not reached, since the loop has already moved on for damaged items; listed so that
            // the switch names every kind.
            case EntryDifference::Kind::damaged:
                break;
        }
    }
    // Cannot wrap below zero, as each damaged entry counted is itself an item: 5 items with 2
    // damaged leave 3 differences.
    const std::size_t differences = diff.items.size() - damaged;
    if (options.json) {
        // With no object written the array closes on the same line, as [].
        json += diff.items.size() > damaged ? "\n  ]" : "]";
        // "equal" is false as soon as one entry is damaged, even with no difference found, because
        // that entry was not compared.
        json += ",\n  \"compared\": " + std::to_string(diff.compared) +
                ",\n  \"equal\": " + (differences == 0 && damaged == 0 ? "true" : "false") +
                "\n}\n";
        std::fputs(json.c_str(), stdout);
    } else if (differences == 0 && damaged == 0) {
        std::printf("%s and %s hold the same entries\n", escapePath(first->displayName()).c_str(),
                    escapePath(second->displayName()).c_str());
    }
    // Tested before the differences: 3 differences and 1 damaged entry give kExitFailed, not
    // kExitProblems, though the 3 have been printed.
    if (damaged > 0) {
        std::fprintf(stderr, "kob: %zu %s could not be compared; see above\n", damaged,
                     damaged == 1 ? "entry" : "entries");
        return kExitFailed;
    }
    return differences == 0 ? kExitOk : kExitProblems;
}

}  // namespace

// The options live in a shared_ptr because CLI11 writes into them, and the callback reads them,
// after this function has returned; the lambda's copy keeps them alive. exitStatus is held by
// reference and must outlive the parse.
void addDiffCommand(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<DiffOptions>();
    CLI::App* diff = app.add_subcommand("diff", "Show how two archives differ");
    diff->footer(
        "Compares the entries of FIRST and SECOND by name and decoded bytes: the entries only in\n"
        "one of them, and those whose bytes differ. With --stored also the entries of the same\n"
        "bytes whose method string or stored size differs. A name that a table repeats is\n"
        "compared entry by entry, the second of that name in one with the second in the other.\n"
        "Nothing is written.\n\n"
        "Exit status: 0 the same; 1 they differ; 2 an archive cannot be read, its method string\n"
        "is unknown, or an entry does not decode.");
    diff->add_option("FIRST", options->first, "Archive")->required();
    diff->add_option("SECOND", options->second, "Archive to compare it with")->required();
    options->methodOption =
        diff->add_option("--method", options->method,
                         "Versions 1 and 2: the method string both archives were packed with");
    diff->add_flag("--stored", options->storage,
                   "Also name entries of the same bytes stored under another method or size");
    diff->add_flag("--json", options->json, "Print a JSON document");
    diff->add_flag("--utf8-names", options->utf8Names, "The archives' names are UTF-8");
    diff->callback([options, &exitStatus] {
        exitStatus = withOutputFlushed(runDiff(*options), OutputRole::product);
    });
}

}  // namespace kob::cli
