// `kob extract`: writes entries of an archive as files below a folder, and never anywhere else.
//
// Every folder below the destination is opened relative to its parent with O_NOFOLLOW, and
// every file is created with O_EXCL | O_NOFOLLOW, so neither a hostile name nor a symbolic link
// already in the destination can lead a write outside it.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/entry_path.h"
#include "archive/refused_entries.h"
#include "cli/commands.h"
#include "cli/read_support.h"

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
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

std::string reasonOf(int errnum) {
    char buffer[256];
    return strerror_r(errnum, buffer, sizeof buffer);
}

std::string quotePath(const std::string& path) {
    return quoteName(path);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// Why `name` under `parent` could not be opened as a folder, looking at what sits there.
std::string folderProblem(int parent, const std::string& name, const std::string& shown, int err) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return quotePath(shown) + " is a symbolic link; not followed";
        if (!S_ISDIR(st.st_mode)) return quotePath(shown) + " exists and is not a folder";
    }
    return "cannot open folder " + quotePath(shown) + ": " + reasonOf(err);
}

// Writes `bytes` as the file `components` below the folder `root`; returns why it could not.
std::string writeBelow(int root, const std::string& rootShown,
                       const std::vector<std::string>& components,
                       const std::vector<std::uint8_t>& bytes, bool force) {
    Fd current;
    int parent = root;
    std::string shown = rootShown;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string& name = components[i];
        shown = joinPath(shown, name);
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
            return "cannot create folder " + quotePath(shown) + ": " + reasonOf(errno);
        }
        Fd next(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            const int err = errno;
            return folderProblem(parent, name, shown, err);
        }
        current = std::move(next);
        parent = current.get();
    }
    const std::string& name = components.back();
    shown = joinPath(shown, name);
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Fd file(::openat(parent, name.c_str(), kCreate, 0666));
    if (file.get() < 0 && errno == EEXIST) {
        struct stat st {};
        const bool isFolder =
            ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        if (isFolder) return quotePath(shown) + " is a folder";
        if (!force) return quotePath(shown) + " exists (--force replaces it)";
        // Replace rather than truncate: a symbolic or hard link there must not carry the write
        // to a file outside the destination.
        if (::unlinkat(parent, name.c_str(), 0) != 0) {
            return "cannot replace " + quotePath(shown) + ": " + reasonOf(errno);
        }
        file = Fd(::openat(parent, name.c_str(), kCreate, 0666));
    }
    if (file.get() < 0) return "cannot create " + quotePath(shown) + ": " + reasonOf(errno);

    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::unlinkat(parent, name.c_str(), 0);
            return "cannot write " + quotePath(shown) + ": " + reasonOf(err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(file.release()) != 0) {
        const int err = errno;
        ::unlinkat(parent, name.c_str(), 0);
        return "cannot write " + quotePath(shown) + ": " + reasonOf(err);
    }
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
                     quotePath(options.directory).c_str(), reasonOf(errno).c_str());
        return kExitFailed;
    }
    const std::string& archive = reader->displayName();
    // Shown paths start at the destination as the user named it; "." adds nothing.
    const std::string rootShown = options.directory == "." ? "" : options.directory;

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
        std::vector<std::uint8_t> bytes;
        try {
            bytes = reader->read(entry);
        } catch (const Error& e) {
            std::fprintf(stderr, "kob: %s; not extracted\n", e.what());
            ++problems;
            continue;
        }
        const std::string cause =
            writeBelow(root.get(), rootShown, path.components, bytes, options.force);
        if (!cause.empty()) {
            skip(cause);
            continue;
        }
        ++files;
        bytesWritten += bytes.size();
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
        "(a link is replaced, not written through).\n\n"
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
