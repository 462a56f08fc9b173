// ArchiveTarget: each step of the way looked at from its open folder without following a link,
// so that every link is seen and named.
#include "archive/archive_target.h"

#include <filesystem>

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/path_text.h"
#include "archive/refused_entries.h"
#include "platform/folders.h"
#include "platform/system_error.h"

namespace kob {

namespace {

// Links followed before giving up, as the system does for a path.
constexpr int kMaxLinks = 40;

}  // namespace

// Works for any kind, though resolve() calls it only once a regular file and a link are ruled out.
// Each text is worded to end a sentence there, after "it is " or after a quoted path and a comma.
std::string fileKindText(platform::FileKind kind) {
    using platform::FileKind;
    switch (kind) {
        case FileKind::folder:
            return "a folder";
        case FileKind::fifo:
            return "a FIFO, not a regular file";
        case FileKind::socket:
            return "a socket, not a regular file";
        case FileKind::characterDevice:
            return "a character device, not a regular file";
        case FileKind::blockDevice:
            return "a block device, not a regular file";
        case FileKind::link:
            return "a symbolic link";
        case FileKind::regular:
        // Both kinds are listed rather than caught by a default, so that a compiler can warn when
        // a new FileKind has no case.
        case FileKind::other:
            break;
    }
    return "not a regular file";
}

// A throw from resolve() leaves no object behind, so a finished ArchiveTarget has its folder open
// and its name set.
ArchiveTarget::ArchiveTarget(const std::string& path) {
    resolve(path);
}

void ArchiveTarget::resolve(const std::string& path) {
    using platform::Condition;
    if (path.empty()) throw Error(ErrorCode::invalidArgument, path, "no archive path given");
    const std::string prefix = "cannot write archive " + quotePath(path) + ": ";
    std::string current = path;
    for (int links = 0;; ++links) {
        const std::filesystem::path p = pathOfText(current);
        const std::string folderPath = textOfPath(p.parent_path());
        name_ = textOfPath(p.filename());
        if (name_.empty() || name_ == "." || name_ == "..") {
            // The path itself names a folder (ends in '/', '.' or '..').
            name_ = ".";
        }
        // The name is opened below its folder as it is, where Windows reads a typed path as a
        // device (NUL, COM1) or without its last dots and spaces: what it would make is a file
        // that no ordinary program opens by that name, and not what the user asked for.
        if (hostRefusalRules() == RefusalRules::windows && name_ != ".") {
            if (std::string problem = windowsComponentProblem(name_); !problem.empty())
                throw Error(ErrorCode::invalidArgument, path, prefix + problem);
        }
        const std::string openedFolder = name_ == "." ? current : folderPath;
        folder_.reset();
        if (const int err =
                platform::openFolder(openedFolder.empty() ? "." : openedFolder, folder_)) {
            if (platform::isCondition(err, Condition::notFound))
                throw Error(ErrorCode::notFound, path,
                            prefix + "folder " + quotePath(openedFolder) + " does not exist");
            if (platform::isCondition(err, Condition::notAFolder))
                throw Error(ErrorCode::notAFolder, path,
                            prefix + quotePath(openedFolder) + " is not a folder");
            throw systemError("cannot write archive", path, err);
        }
        platform::FileStatus st;
        if (const int err = platform::statusAt(folder_.get(), name_, false, st)) {
            // A link whose text names nothing that a path reaches (a pipe's, under /proc) may
            // still lead somewhere when the system follows it.
            platform::FileStatus led;
            if (platform::isCondition(err, Condition::notFound) && links > 0 &&
                platform::statusOf(path, led) == 0 && led.kind != platform::FileKind::regular) {
                throw Error(ErrorCode::notAFile, path,
                            prefix + "it leads to " + fileKindText(led.kind));
            }
            if (platform::isCondition(err, Condition::notFound)) return;  // a new file
            throw systemError("cannot write archive", path, err);
        }
        if (st.kind == platform::FileKind::regular) {
            existing_ = st.ownership;
            return;
        }
        if (st.kind != platform::FileKind::link) {
            const std::string what = current == path ? "it is " + fileKindText(st.kind)
                                                     : "it links to " + quotePath(current) + ", " +
                                                           fileKindText(st.kind);
            throw Error(ErrorCode::notAFile, path, prefix + what);
        }
        if (links == kMaxLinks)
            throw systemError("cannot write archive", path,
                              platform::errorNumber(Condition::tooManyLinks));
        std::string linked;
        if (const int err = platform::readLinkAt(folder_.get(), name_, linked))
            throw systemError("cannot write archive", path, err);
        if (linked.empty())
            throw systemError("cannot write archive", path,
                              platform::errorNumber(Condition::notFound));
        // A relative link is read from the folder that holds it.
        current = pathOfText(linked).is_absolute() || folderPath.empty()
                      ? linked
                      : folderPath + "/" + linked;
    }
}

ArchiveTarget::~ArchiveTarget() = default;

}  // namespace kob
