// `kob verify`: checks an archive's structure, decodes every entry, and optionally compares it
// with the folder it was packed from, walked exactly as `kob pack` walks it.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/entry_path.h"
#include "archive/refused_entries.h"
#include "cli/commands.h"
#include "cli/read_support.h"
#include "cli/source_compare.h"
#include "pack/source_walk.h"

namespace kob::cli {

namespace {

struct VerifyOptions {
    ArchiveArgs archive;
    std::string against;
    std::string prefix = "DATA";
    std::vector<std::string> excludes;
};

// What the comparison with the source folder needs of one walked file.
struct SourceSide {
    const SourceFile* file = nullptr;
    bool matched = false;
};

class Verifier {
  public:
    Verifier(const ArchiveReader& reader, const VerifyOptions& options)
        : reader_(reader), options_(options) {}

    std::size_t problems() const { return problems_; }

    // Walks the source folder; false when it cannot be walked at all.
    bool walkSource() {
        WalkOptions walk{options_.against, options_.prefix, options_.excludes, {}};
        // `kob pack` leaves out the archive it writes; an archive inside its source is no entry.
        struct stat st {};
        if (::stat(options_.archive.archive.c_str(), &st) == 0) {
            walk.skipIdentities.push_back(
                {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
        }
        walker_ = std::make_unique<SourceWalker>(std::move(walk));
        try {
            walker_->walk();
        } catch (const Error& e) {
            std::fprintf(stderr, "kob: error: %s\n", e.what());
            return false;
        }
        for (const SkippedPath& p : walker_->problems()) {
            std::fprintf(stderr, "kob: skipped %s: %s\n", quoteName(p.path).c_str(),
                         p.message().c_str());
            ++problems_;
        }
        for (const SourceFile& f : walker_->files())
            sources_.try_emplace(f.entryName, SourceSide{&f, false});
        return true;
    }

    // Reports each entry that extract refuses, and decodes every entry as a stream: into the
    // comparison with its source file when extract would write it and there is one, so that
    // memory stays small whatever an entry claims.
    void checkEntries() {
        const std::size_t count = reader_.entries().size();
        const std::vector<RefusedEntry> refused = refusedEntries(
            count, [&](std::size_t i) -> std::string_view { return reader_.entries()[i].name; });
        auto nextRefused = refused.begin();
        for (std::size_t index = 0; index < count; ++index) {
            const EntryView entry = reader_.entries()[index];
            const bool extractable = nextRefused == refused.end() || nextRefused->index != index;
            if (!extractable) report(entry.name, (nextRefused++)->problem);
            SourceSide* side = nullptr;
            if (walker_ && extractable) {
                const auto it = sources_.find(std::string(entry.name));
                if (it != sources_.end()) side = &it->second;
            }
            std::unique_ptr<SourceCompare> comparison;
            std::string openProblem;
            if (side != nullptr) {
                try {
                    comparison = std::make_unique<SourceCompare>(side->file->sourcePath);
                } catch (const Error& e) {
                    openProblem = e.what();
                }
            }
            DiscardSink discard;
            bool decoded = true;
            try {
                reader_.readTo(entry, comparison ? static_cast<ByteSink&>(*comparison) : discard);
            } catch (const Error& e) {
                std::fprintf(stderr, "kob: %s\n", e.what());
                ++problems_;
                decoded = false;
            }
            if (walker_ && extractable)
                compare(entry, side, decoded, comparison.get(), openProblem);
        }
        if (!walker_) return;
        for (const SourceFile& f : walker_->files()) {
            if (!sources_.at(f.entryName).matched) {
                report(f.entryName,
                       "missing from the archive (source " + quoteName(f.sourcePath) + ")");
            }
        }
    }

  private:
    class DiscardSink final : public ByteSink {
      public:
        void write(std::span<const std::uint8_t>) override {}
    };

    void report(std::string_view entryName, const std::string& cause) {
        std::fprintf(stderr, "kob: %s: %s: %s\n", quoteName(reader_.displayName()).c_str(),
                     quoteName(entryName).c_str(), cause.c_str());
        ++problems_;
    }

    // Reports how one entry compares with its source file, once it has been decoded into
    // `comparison` (null when the source could not be opened, for `openProblem`).
    void compare(const EntryView& entry, SourceSide* side, bool decoded, SourceCompare* comparison,
                 const std::string& openProblem) {
        if (side == nullptr) {
            report(entry.name, "not in the source folder " + quoteName(options_.against));
            return;
        }
        // A second entry of one name never gets here: extract refuses it, and so it was reported.
        side->matched = true;
        if (!decoded) return;  // already reported
        const std::string& path = side->file->sourcePath;
        const SourceCompare::Outcome outcome =
            comparison != nullptr ? comparison->finish() : SourceCompare::Outcome{openProblem, {}};
        if (!outcome.readProblem.empty()) {
            std::fprintf(stderr, "kob: skipped %s: %s\n", quoteName(path).c_str(),
                         outcome.readProblem.c_str());
            ++problems_;
            return;
        }
        if (!outcome.difference.empty()) report(entry.name, outcome.difference);
    }

    const ArchiveReader& reader_;
    const VerifyOptions& options_;
    std::unique_ptr<SourceWalker> walker_;
    std::unordered_map<std::string, SourceSide> sources_;
    std::size_t problems_ = 0;
};

int runVerify(const VerifyOptions& options) {
    std::optional<ArchiveReader> reader;
    try {
        reader = ArchiveReader::open(options.archive.archive, readOptionsOf(options.archive));
        noteMethodOverride(*reader);
    } catch (const Error& e) {
        // A broken archive is what verify is there to find; one it cannot read is a failure.
        if (e.code() != ErrorCode::badArchive) {
            printError(e);
            return kExitFailed;
        }
        std::fprintf(stderr, "kob: %s\n", e.what());
        return kExitProblems;
    }
    try {
        reader->determineMethod();
    } catch (const Error& e) {
        printError(e);
        return kExitFailed;
    }

    Verifier verifier(*reader, options);
    if (!options.against.empty() && !verifier.walkSource()) return kExitFailed;
    verifier.checkEntries();

    const std::string& archive = reader->displayName();
    const std::size_t count = reader->entries().size();
    if (verifier.problems() > 0) {
        std::fprintf(stderr, "kob: %s: %zu problem(s) found\n", quoteName(archive).c_str(),
                     verifier.problems());
        return kExitProblems;
    }
    std::printf(
        "%s: OK, %zu %s%s\n", escapeName(archive).c_str(), count, count == 1 ? "entry" : "entries",
        options.against.empty() ? "" : (", the same as " + escapeName(options.against)).c_str());
    return kExitOk;
}

}  // namespace

void addVerifyCommand(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<VerifyOptions>();
    CLI::App* verify =
        app.add_subcommand("verify", "Check an archive, and compare it with its source folder");
    verify->footer(
        "Checks the archive's structure and decodes every entry, naming each that fails. With\n"
        "--against, also walks SOURCE as `kob pack` does (give the same --prefix and --exclude)\n"
        "and names every entry that is missing from the archive, only in the archive, or\n"
        "different from its file. Entries that `kob extract` refuses are named with its reason.\n"
        "Entries are decoded and compared as streams, so memory stays small whatever an entry\n"
        "claims; --max-entry-size refuses entries that claim or decode to more.\n\n"
        "Exit status: 0 all is well; 1 something was found wrong or could not be compared;\n"
        "2 the archive cannot be read, its method string is unknown, or SOURCE cannot be walked.");
    addArchiveArgs(*verify, options->archive);
    verify->add_option("--against", options->against, "Folder the archive was packed from")
        ->type_name("SOURCE");
    verify->add_option("--prefix", options->prefix, "Prefix of every entry name, as given to pack")
        ->capture_default_str();
    verify->add_option("--exclude", options->excludes, "As given to pack (repeatable)")
        ->type_name("GLOB");
    verify->callback([options, &exitStatus] { exitStatus = runVerify(*options); });
}

}  // namespace kob::cli
