// `kob extract`: writes entries of an archive as files below a folder, and never anywhere else
// (see ExtractedFile).
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/entry_path.h"
#include "archive/refused_entries.h"
#include "cli/commands.h"
#include "cli/extracted_file.h"
#include "cli/file_sink.h"
#include "cli/interrupt_guard.h"
#include "cli/read_support.h"
#include "cli/test_pause.h"

namespace kob::cli {

namespace {

struct ExtractOptions {
    ArchiveArgs archive;
    std::string directory = ".";
    bool force = false;
    std::vector<std::string> names;
};

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string reasonOf(int errnum) {
    char buffer[256];
    return strerror_r(errnum, buffer, sizeof buffer);
}

// Writes the file `components` below the folder `root`, its bytes handed by `produce` to the
// sink it is given; returns why the destination could not take it (empty when written), and
// the bytes written in `written`. The file and its folders are started when the first bytes
// arrive, so an entry refused before them leaves nothing behind. An exception from `produce`
// (an entry that does not decode) discards what was written and passes on; a file that would
// have been replaced stays as it was.
std::string writeBelow(int root, const std::string& rootShown,
                       const std::vector<std::string>& components, bool force,
                       const std::function<void(ByteSink&)>& produce,
                       std::optional<std::uint64_t> size, const TestPause& pause,
                       std::uint64_t& written) {
    ExtractedFile file;
    ExtractedFileSink sink(
        file, [&] { return file.open(root, rootShown, components, force); },
        [&](std::uint64_t done) {
            // The tests' pause point lies inside a file, never between two files.
            if (size && done < *size) pause.reached();
        });
    try {
        produce(sink);
        sink.close();
    } catch (const WriteFailure& failure) {
        return failure.cause;
    }
    written = sink.written();
    return {};
}

// The entries to extract by position: all, or those named and those below a named folder, in
// table order.
std::vector<std::size_t> selectEntries(const ArchiveReader& reader,
                                       const std::vector<std::string>& names,
                                       std::size_t& problems) {
    std::vector<std::size_t> selected;
    const std::size_t count = reader.entries().size();
    if (names.empty()) {
        for (std::size_t i = 0; i < count; ++i) selected.push_back(i);
        return selected;
    }
    std::vector<bool> used(names.size(), false);
    for (std::size_t index = 0; index < count; ++index) {
        const EntryView& e = reader.entries()[index];
        bool take = false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string folder = names[i];
            while (!folder.empty() && folder.back() == '/') folder.pop_back();
            const bool below = !folder.empty() && e.name.size() > folder.size() &&
                               e.name.compare(0, folder.size(), folder) == 0 &&
                               e.name[folder.size()] == '/';
            if (e.name == names[i] || below) {
                used[i] = true;
                take = true;
            }
        }
        if (take) selected.push_back(index);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!used[i]) {
            std::fprintf(stderr, "kob: %s: no entry named %s\n",
                         quoteName(reader.displayName()).c_str(), quoteName(names[i]).c_str());
            ++problems;
        }
    }
    return selected;
}

int runExtract(const ExtractOptions& options) {
    std::optional<ArchiveReader> reader = openOrReport(options.archive);
    if (!reader) return kExitFailed;
    std::size_t problems = 0;
    const std::vector<std::size_t> selected = selectEntries(*reader, options.names, problems);
    if (!selected.empty()) {
        try {
            reader->determineMethod();
        } catch (const Error& e) {
            printError(e);
            return kExitFailed;
        }
    }

    std::error_code ec;
    std::filesystem::create_directories(options.directory, ec);
    Fd root(::open(options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
        std::fprintf(stderr, "kob: error: cannot open folder %s: %s\n",
                     quoteName(options.directory).c_str(), reasonOf(errno).c_str());
        return kExitFailed;
    }
    const std::string& archive = reader->displayName();
    // Shown paths start at the destination as the user named it; "." adds nothing.
    const std::string rootShown = options.directory == "." ? "" : options.directory;

    const InterruptGuard interrupts("the extraction", "");
    const TestPause pause;
    const std::vector<RefusedEntry> refused = refusedEntries(
        reader->entries().size(),
        [&](std::size_t i) -> std::string_view { return reader->entries()[i].name; });
    auto nextRefused = refused.begin();
    std::size_t files = 0;
    std::uint64_t bytesWritten = 0;
    for (const std::size_t index : selected) {
        const EntryView entry = reader->entries()[index];
        const auto skip = [&](const std::string& cause) {
            std::fprintf(stderr, "kob: %s: %s: %s; not extracted\n", quoteName(archive).c_str(),
                         quoteName(entry.name).c_str(), cause.c_str());
            ++problems;
        };
        while (nextRefused != refused.end() && nextRefused->index < index) ++nextRefused;
        if (nextRefused != refused.end() && nextRefused->index == index) {
            skip(nextRefused->problem);
            continue;
        }
        const EntryPath path = splitEntryPath(entry.name);
        std::uint64_t size = 0;
        std::string cause;
        try {
            cause = writeBelow(
                root.get(), rootShown, path.components, options.force,
                [&](ByteSink& sink) { reader->readTo(entry, sink); },
                reader->hasOriginalSizes() ? std::optional<std::uint64_t>(entry.originalSize)
                                           : std::nullopt,
                pause, size);
        } catch (const Error& e) {
            std::fprintf(stderr, "kob: %s; not extracted\n", e.what());
            ++problems;
            continue;
        }
        if (!cause.empty()) {
            skip(cause);
            continue;
        }
        ++files;
        bytesWritten += size;
    }

    std::printf("extracted %zu %s (%llu bytes) into %s\n", files, files == 1 ? "entry" : "entries",
                static_cast<unsigned long long>(bytesWritten),
                escapeName(options.directory).c_str());
    if (problems > 0) {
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
