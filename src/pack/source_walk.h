// The source walk: which files of a folder tree go into an archive, under which names, and
// in which order.
//
// Entry name = prefix + "/" + the path below the source folder; source path = source folder
// + "/" + the same path. Both texts are taken verbatim, separators included. Each folder's
// entries are taken in name order, comparing bytes with a-z folded to A-Z, ties by the raw
// bytes, so the same tree gives the same archive everywhere. Names beginning with "." are
// hidden; anything that is neither a regular file nor a folder is a system entry; both are
// left out. A file whose entry name would be longer than an archive holds is left out as a
// problem, and so is one whose name the archive's name encoding cannot hold (a character
// outside the Windows code page) or whose name extraction would refuse for itself (on POSIX, a
// name that holds a backslash). Symbolic links are followed, except into a folder already on
// the current path. A folder below which every entry name would be too long is not entered and
// is reported once: that also bounds how deep the walk goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "archive/output_file.h"
#include "archive/skipped_path.h"
#include "platform/handle.h"
#include "platform/names.h"

namespace kob {

namespace platform {
struct FolderEntry;
}

struct SourceFile {
    std::string sourcePath;
    std::string entryName;
    std::uint64_t size = 0;  // as seen by the walk; the read takes what the file holds then
    // False for a file listed without its size (WalkOptions::lookAtSizes): `size` is 0 until
    // the file is opened to be read.
    bool sizeKnown = true;
    // The open folder the file was found in, when the walk keeps it for the read: the file is
    // then opened by its name there, `sourcePath` from `nameStart` on. Empty: by its path.
    std::shared_ptr<const platform::Handle> folder;
    std::size_t nameStart = 0;
};

struct WalkOptions {
    std::string sourceFolder;
    std::string namePrefix;
    // Patterns in the manner of `tar --exclude`: a pattern leaves out a file or folder when it
    // matches its path below the source folder or any trailing part of it that starts at a
    // component; '*' also matches '/'.
    std::vector<std::string> excludes;
    // Files never to take, whatever their names (the archive being written, the one it
    // replaces).
    std::vector<FileIdentity> skipIdentities;
    // How entry names are recorded: the system's code page, or UTF-8.
    NameEncoding nameEncoding = NameEncoding::codePage;
    // Turns a composed entry name into the bytes the archive records, or nothing when the
    // encoding cannot hold it; platform::entryNameFromPath when empty. Tests give their own to
    // reach what only a Windows code page would refuse.
    std::function<std::optional<std::string>(std::string_view, NameEncoding)> entryNameOf;
    // Folders kept open for the files found in them (SourceFile::folder), at most this many at
    // once, so that the handles stay well within what a process may hold; the files of any
    // further folder are opened by their paths.
    unsigned keptFolders = 0;
    // Takes each file as it is found, instead of files(): a build packs the first folders'
    // files while the walk goes on. May throw to end the walk.
    std::function<void(SourceFile&&)> onFile;
    // A stop request ends the walk with ErrorCode::cancelled.
    std::stop_token stop;
    // Looks at each file's name for its size. Without it, a name that the listing shows to be
    // a regular file, with its identity, is taken as listed, and its size is left to the read
    // (SourceFile::sizeKnown false for every file): one look-up of a name less per file, a
    // tenth of packing many small files. Links and the rest are looked at either way.
    bool lookAtSizes = true;
};

// Folds a-z to A-Z, compares bytes, breaks ties by the raw bytes.
bool walkOrderLess(std::string_view a, std::string_view b) noexcept;

// True when `relativePath` is excluded by `pattern` in the manner of `tar --exclude`.
bool matchesExclude(std::string_view pattern, std::string_view relativePath);

class SourceWalker {
  public:
    explicit SourceWalker(WalkOptions options);

    // Walks the whole tree. Throws Error when the source folder itself cannot be walked
    // (missing, not a folder, unreadable) or when stopped; problems below it go to problems().
    void walk();

    // Called with each folder's path once its names are read, before any of them is looked
    // at: the moment when a test can change the tree behind the walk's back.
    void setListedHook(std::function<void(const std::string& folderPath)> hook) {
        listedHook_ = std::move(hook);
    }

    const std::vector<SourceFile>& files() const noexcept { return files_; }
    std::vector<SourceFile>& files() noexcept { return files_; }
    // Files and folders left out for a reason the user should hear about.
    const std::vector<SkippedPath>& problems() const noexcept { return problems_; }
    std::vector<SkippedPath>& problems() noexcept { return problems_; }

  private:
    bool excluded(std::string_view relativePath) const;
    struct OpenFolder;
    struct Subfolder;
    // Walks the open folder `dir` at `folderPath`, its files named `writePath` + their names.
    // It recurses once a level, so it keeps only what the loop needs in its frame: a deep
    // tree costs that frame a level, and the walk must fit a small stack.
    // Its files' paths are `readBase` + their names.
    void walkDirectory(platform::Handle dir, const std::string& folderPath, std::string readBase,
                       const std::string& writePath, const std::string& relativeFolder);
    // The names of `folder` in walk order, hidden ones left out; a listing that fails is told.
    std::vector<platform::FolderEntry> listedNames(const OpenFolder& folder);
    // Looks at one name of `folder`: takes a file, tells a problem, or gives a folder to enter.
    std::optional<Subfolder> visit(OpenFolder& folder, const platform::FolderEntry& entry);
    // True when a file in the folder `name` below the one named `writePath` could have an entry
    // name that fits.
    bool roomBelow(const std::string& writePath, const std::string& name);
    // The entry name that `composed` records in the walk's encoding, or "" when it has none.
    std::string recordedName(const std::string& composed) const;

    WalkOptions options_;
    std::vector<FileIdentity> folderStack_;
    std::string composed_;  // a file's entry name before encoding; its memory serves every file
    // How many kept folders are still open; shared with the handles that count themselves out.
    std::shared_ptr<std::atomic<unsigned>> keptOpen_ = std::make_shared<std::atomic<unsigned>>(0);
    std::vector<SourceFile> files_;
    std::vector<SkippedPath> problems_;
    std::function<void(const std::string&)> listedHook_;
};

}  // namespace kob
