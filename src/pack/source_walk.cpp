// The source walk: each folder listed and sorted, each name looked at from its open folder with
// links followed (the folder kept open for the reads of its files when asked), the platform's
// pattern matching for excludes.
#include "pack/source_walk.h"

#include <algorithm>
#include <filesystem>

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/format_rules.h"
#include "archive/path_text.h"
#include "archive/refused_entries.h"
#include "platform/folders.h"
#include "platform/glob.h"
#include "platform/names.h"
#include "platform/system_error.h"

namespace kob {

namespace {

// Plain arithmetic on ASCII letters, with no locale, so the order is the same on every system: 'b'
// (98) becomes 'B' (66), and bytes above 127 stay as they are.
unsigned char foldCase(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// Why a file whose name the encoding cannot hold is left out, and what to do about it.
std::string unencodableCause(NameEncoding encoding) {
    return encoding == NameEncoding::codePage
               ? "its entry name has a character that the system's code page cannot hold; "
                 "pack with --utf8-names to keep it"
               : "its entry name cannot be written as UTF-8";
}

}  // namespace

// The bytes are compared as unsigned, so names with bytes above 127 sort after ASCII ones whatever
// the platform's `char` is.
bool walkOrderLess(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char fa = foldCase(static_cast<unsigned char>(a[i]));
        const unsigned char fb = foldCase(static_cast<unsigned char>(b[i]));
        if (fa != fb) return fa < fb;
    }
    // Length decides before the raw bytes do: "ab" comes before "ABC" although 'a' is greater than
    // 'A'. Only names equal after folding reach the last line, where "AB" comes before "ab";
    // different names therefore never tie, and the sort has a single result.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool matchesExclude(std::string_view pattern, std::string_view relativePath) {
    const std::string p(pattern);
    std::size_t start = 0;
    while (true) {
        const std::string tail(relativePath.substr(start));
        if (platform::globMatches(p, tail)) return true;
        const auto slash = relativePath.find('/', start);
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

// Filling in the default here lets walkDirectory call `entryNameOf` without a check; calling an
// empty std::function would throw.
SourceWalker::SourceWalker(WalkOptions options) : options_(std::move(options)) {
    if (!options_.entryNameOf) options_.entryNameOf = platform::entryNameFromPath;
}

bool SourceWalker::excluded(std::string_view relativePath) const {
    return std::any_of(
        options_.excludes.begin(), options_.excludes.end(),
        [&](const std::string& pattern) { return matchesExclude(pattern, relativePath); });
}

namespace {

// What the paths of the files of the source folder start with. A bare drive ("D:") names the
// current folder of that drive, which "D:/" would leave for the drive's root; the folders
// below it are then "D:sub", whose files are "D:sub/" + name as anywhere.
std::string readBaseOf(const std::string& folderPath) {
    const std::filesystem::path path = pathOfText(folderPath);
    if (path.has_root_name() && !path.has_root_directory() && path.relative_path().empty())
        return folderPath;
    return folderPath + "/";
}

}  // namespace

void SourceWalker::walk() {
    const std::string& source = options_.sourceFolder;
    platform::FileStatus st;
    if (const int err = platform::statusOf(source, st))
        throw systemError("cannot read source folder", source, err);
    if (st.kind != platform::FileKind::folder) {
        throw Error(ErrorCode::notAFolder, source,
                    "source folder " + quotePath(source) + " is not a folder");
    }
    platform::Handle top;
    if (const int err = platform::openFolder(source, top))
        throw systemError("cannot read source folder", source, err);
    folderStack_.assign(1, st.identity);
    walkDirectory(std::move(top), source, readBaseOf(source), options_.namePrefix + "/", "");
}

std::string SourceWalker::recordedName(const std::string& composed) const {
    return options_.entryNameOf(composed, options_.nameEncoding).value_or(std::string());
}

bool SourceWalker::roomBelow(const std::string& writePath, const std::string& name) {
    // A file there is named writePath + name + "/" + at least one byte.
    if (nameLengthFits(writePath.size() + name.size() + 2)) return true;
    // The code page may spell a name in fewer bytes than its path: judge the recorded bytes.
    // A path the encoding cannot hold is judged as it is, since no file below it could be
    // recorded either way.
    composed_.assign(writePath).append(name).append("/x");
    const std::optional<std::string> encoded =
        options_.entryNameOf(composed_, options_.nameEncoding);
    return nameLengthFits(encoded ? encoded->size() : composed_.size());
}

// A folder being walked. Its handle serves the looks at its names, and the reads of its files
// once it is kept for them.
struct SourceWalker::OpenFolder {
    platform::Handle dir;
    platform::NativeHandle dirFd;
    const std::string& folderPath;
    const std::string& writePath;
    const std::string& relativeFolder;
    std::string readBase;
    // Shared with the files found here, once there is one; closed when the last of them is read.
    std::shared_ptr<const platform::Handle> kept = nullptr;
    bool keepTried = false;
};

// A folder found in the one being walked, opened, to be walked next.
struct SourceWalker::Subfolder {
    platform::Handle dir;
    std::string path;
    std::string relative;
    FileIdentity identity;
};

void SourceWalker::walkDirectory(platform::Handle dir, const std::string& folderPath,
                                 std::string readBase, const std::string& writePath,
                                 const std::string& relativeFolder) {
    const platform::NativeHandle dirFd = dir.get();
    OpenFolder folder{std::move(dir), dirFd,          folderPath,
                      writePath,      relativeFolder, std::move(readBase)};
    for (const platform::FolderEntry& entry : listedNames(folder)) {
        std::optional<Subfolder> below = visit(folder, entry);
        if (!below) continue;
        folderStack_.push_back(below->identity);
        walkDirectory(std::move(below->dir), below->path, below->path + "/",
                      writePath + entry.name + "/", below->relative);
        folderStack_.pop_back();
    }
}

[[gnu::noinline]] std::vector<platform::FolderEntry> SourceWalker::listedNames(
    const OpenFolder& folder) {
    std::vector<platform::FolderEntry> entries;
    const int listError = platform::listFolder(folder.dirFd, entries);
    std::erase_if(entries, [](const platform::FolderEntry& entry) { return entry.hidden; });
    if (listError != 0) {
        SkippedPath problem = SkippedPath::from(
            folder.folderPath, systemError("cannot read folder", folder.folderPath, listError));
        problem.entryName = recordedName(folder.writePath.substr(0, folder.writePath.size() - 1));
        problems_.push_back(std::move(problem));
    }
    std::sort(entries.begin(), entries.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
                  return walkOrderLess(a.name, b.name);
              });
    if (listedHook_) listedHook_(folder.folderPath);
    return entries;
}

[[gnu::noinline]] std::optional<SourceWalker::Subfolder> SourceWalker::visit(
    OpenFolder& folder, const platform::FolderEntry& entry) {
    const std::string& name = entry.name;
    const std::string& folderPath = folder.folderPath;
    const std::string& writePath = folder.writePath;
    const std::string& relativeFolder = folder.relativeFolder;
    const platform::NativeHandle dirFd = folder.dirFd;
    if (options_.stop.stop_requested()) {
        throw Error(ErrorCode::cancelled, folderPath,
                    "walk of " + quotePath(options_.sourceFolder) + " stopped");
    }
    std::string sourcePath = folder.readBase + name;
    // A folder or a file that is not entered or read, under the entry name it would have.
    const auto skip = [&](SkippedPath problem) {
        problem.entryName = recordedName(writePath + name);
        problems_.push_back(std::move(problem));
    };
    // Only excludes and subfolders need the path below the source folder.
    const auto relative = [&] {
        return relativeFolder.empty() ? name : relativeFolder + "/" + name;
    };
    if (!options_.excludes.empty() && excluded(relative())) return std::nullopt;

    platform::FileStatus st;
    const bool asListed =
        !options_.lookAtSizes && entry.identityListed && entry.kind == platform::FileKind::regular;
    if (asListed) {
        st.kind = entry.kind;
        st.identity = entry.identity;
    } else if (const int err = platform::statusAt(dirFd, name, true, st)) {
        platform::FileStatus link;
        const bool isLink = platform::statusAt(dirFd, name, false, link) == 0 &&
                            link.kind == platform::FileKind::link;
        if (platform::isCondition(err, platform::Condition::notFound)) {
            skip({sourcePath,
                  isLink ? "dangling symbolic link" : "vanished after its folder was listed",
                  {},
                  ErrorCode::notFound});
        } else {
            skip(SkippedPath::from(
                sourcePath, systemError(isLink ? "cannot follow symbolic link" : "cannot read",
                                        sourcePath, err)));
        }
        return std::nullopt;
    }
    const FileIdentity identity = st.identity;
    if (st.kind == platform::FileKind::folder) {
        if (std::find(folderStack_.begin(), folderStack_.end(), identity) != folderStack_.end()) {
            skip({sourcePath,
                  "symbolic link loop: leads back to a folder above it; not entered",
                  {},
                  ErrorCode::io});
            return std::nullopt;
        }
        // Without this the walk would go down as deep as the tree does, a stack frame a
        // level, though below about 130 levels no entry name fits.
        if (!roomBelow(writePath, name)) {
            skip({sourcePath,
                  "its files' entry names would be longer than the " +
                      std::to_string(format::kMaxNameLength) +
                      " bytes an archive holds; not entered",
                  {},
                  ErrorCode::limit});
            return std::nullopt;
        }
        // Opened from its parent, not by its path: a tree may lie deeper than the longest
        // path the system opens.
        platform::Handle sub;
        if (const int err = platform::openFolderFollowingAt(dirFd, name, sub)) {
            skip(SkippedPath::from(sourcePath, systemError("cannot read folder", sourcePath, err)));
            return std::nullopt;
        }
        return Subfolder{std::move(sub), std::move(sourcePath), relative(), identity};
    } else if (st.kind == platform::FileKind::regular) {
        if (std::find(options_.skipIdentities.begin(), options_.skipIdentities.end(), identity) !=
            options_.skipIdentities.end()) {
            return std::nullopt;  // the archive itself
        }
        composed_.assign(writePath).append(name);
        std::optional<std::string> entryName =
            options_.entryNameOf(composed_, options_.nameEncoding);
        if (!entryName) {
            problems_.push_back(
                {sourcePath, unencodableCause(options_.nameEncoding), {}, ErrorCode::limit});
            return std::nullopt;
        }
        std::string tooLong = nameLengthProblem(*entryName);
        if (!tooLong.empty()) {
            problems_.push_back({sourcePath, std::move(tooLong), {}, ErrorCode::limit, *entryName});
            return std::nullopt;
        }
        // Extraction reads the name back as composed here, its root removed, and judges it
        // by these rules: an entry it refuses is one that nobody could take out again. On
        // POSIX a file's name may hold a backslash, which Windows reads as a separator.
        if (std::string refused = ownNameProblem(withoutRoot(composed_)); !refused.empty()) {
            problems_.push_back({sourcePath,
                                 "entry name " + quoteName(composed_) + ": " + refused +
                                     "; extraction would refuse it",
                                 {},
                                 ErrorCode::limit,
                                 *entryName});
            return std::nullopt;
        }
        if (!folder.keepTried && keptOpen_->load() < options_.keptFolders) {
            ++*keptOpen_;
            folder.kept.reset(new platform::Handle(std::move(folder.dir)),
                              [count = keptOpen_](const platform::Handle* handle) {
                                  delete handle;
                                  --*count;
                              });
        }
        folder.keepTried = true;
        const std::size_t nameStart = sourcePath.size() - name.size();
        SourceFile file{
            std::move(sourcePath), std::move(*entryName), options_.lookAtSizes ? st.size : 0,
            options_.lookAtSizes,  folder.kept,           nameStart};
        if (options_.onFile) {
            options_.onFile(std::move(file));
        } else {
            files_.push_back(std::move(file));
        }
    }
    // Anything else (FIFO, socket, device) counts as a system entry and is never opened.
    return std::nullopt;
}

}  // namespace kob
