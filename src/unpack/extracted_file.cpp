// ExtractedFile: each folder opened from the destination down without following a link, the
// name looked at without following it, and a TemporaryFile in the last folder.
#include "unpack/extracted_file.h"

#include <utility>

#include "archive/archive_target.h"
#include "archive/entry_path.h"
#include "archive/error.h"
#include "platform/folders.h"
#include "platform/output_file_ops.h"
#include "platform/system_error.h"

namespace kob {

namespace {

using platform::Condition;
using platform::FileKind;

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// Why `name` under `parent` could not be opened as a folder, looking at what sits there.
std::string folderProblem(platform::NativeHandle parent, const std::string& name,
                          const std::string& shown, int err) {
    platform::FileStatus status;
    if (platform::statusAt(parent, name, false, status) == 0) {
        if (status.kind == FileKind::link)
            return quotePath(shown) + " is a symbolic link; not followed";
        if (status.kind != FileKind::folder)
            return quotePath(shown) + " exists and is not a folder";
    }
    return "cannot open folder " + quotePath(shown) + ": " + platform::errorText(err);
}

}  // namespace

std::string ExtractedFile::open(platform::NativeHandle root, const std::string& rootShown,
                                const std::vector<std::string>& components, bool force) {
    force_ = force;
    replacing_ = false;
    platform::Handle current;
    platform::NativeHandle parent = root;
    std::string shown = rootShown;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string& name = components[i];
        shown = joinPath(shown, name);
        if (const int err = platform::makeFolderAt(parent, name);
            err != 0 && !platform::isCondition(err, Condition::exists)) {
            return "cannot create folder " + quotePath(shown) + ": " + platform::errorText(err);
        }
        platform::Handle next;
        if (const int err = platform::openFolderAt(parent, name, next))
            return folderProblem(parent, name, shown, err);
        current = std::move(next);
        parent = current.get();
    }
    const std::string& name = components.back();
    shown_ = joinPath(shown, name);

    TemporaryFile::Target target;
    target.folder = parent;
    target.name = name;
    target.shownPath = shown_;
    FileOwnership existing;
    platform::FileStatus status;
    if (const int err = platform::statusAt(parent, name, false, status); err == 0) {
        if (status.kind == FileKind::folder) return quotePath(shown_) + " is a folder";
        // A FIFO, a device or a socket is not ours to replace, --force or not.
        if (status.kind != FileKind::regular && status.kind != FileKind::link)
            return quotePath(shown_) + " is " + fileKindText(status.kind);
        if (!force) return quotePath(shown_) + " exists (--force replaces it)";
        target.replacing = true;
        replacing_ = true;
        if (status.kind == FileKind::regular) {
            existing = status.ownership;
            target.like = &existing;
        }
    } else if (!platform::isCondition(err, Condition::notFound)) {
        return "cannot create " + quotePath(shown_) + ": " + platform::errorText(err);
    }
    try {
        file_.create(target);
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

std::string ExtractedFile::write(std::span<const std::uint8_t> bytes) {
    if (const int err = platform::writeAll(file_.descriptor(), bytes.data(), bytes.size())) {
        file_.discard();
        return "cannot write " + quotePath(shown_) + ": " + platform::errorText(err);
    }
    return {};
}

std::string ExtractedFile::commit() {
    try {
        // A replaced file is gone once the rename is done; its successor is on disk first.
        file_.commit(force_, replacing_);
    } catch (const Error& e) {
        if (e.code() == ErrorCode::exists)
            return quotePath(shown_) + " exists (--force replaces it)";
        return e.what();
    }
    return {};
}

}  // namespace kob
