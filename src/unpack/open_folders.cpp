// OpenFolders: the held chain cut back to where the new path leaves it, then extended one folder
// at a time with mkdirat and openat (no link followed), as the walk from the root would do.
#include "unpack/open_folders.h"

#include <utility>

#include "archive/archive_target.h"
#include "archive/entry_path.h"
#include "platform/file_info.h"
#include "platform/folders.h"
#include "platform/system_error.h"

namespace kob {

namespace {

using platform::Condition;
using platform::FileKind;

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

OpenFolders::OpenFolders(platform::NativeHandle root, std::string rootShown)
    : root_(root), rootShown_(std::move(rootShown)) {}

platform::NativeHandle OpenFolders::folder() const noexcept {
    return chain_.empty() ? root_ : chain_.back().handle.get();
}

const std::string& OpenFolders::shown() const noexcept {
    return chain_.empty() ? rootShown_ : chain_.back().shown;
}

std::string OpenFolders::shownBelow(const std::string& name) const {
    return shown().empty() ? name : shown() + "/" + name;
}

void OpenFolders::forget() noexcept {
    chain_.clear();
    reused_ = false;
}

std::string OpenFolders::open(std::span<const std::string> names) {
    std::size_t kept = 0;
    while (kept < chain_.size() && kept < names.size() && chain_[kept].name == names[kept]) ++kept;
    chain_.resize(kept);
    reused_ = kept > 0;
    for (std::size_t i = kept; i < names.size(); ++i) {
        const std::string& name = names[i];
        const platform::NativeHandle parent = folder();
        std::string shownPath = shownBelow(name);
        if (const int err = platform::makeFolderAt(parent, name);
            err != 0 && !platform::isCondition(err, Condition::exists)) {
            return "cannot create folder " + quotePath(shownPath) + ": " + platform::errorText(err);
        }
        platform::Handle next;
        if (const int err = platform::openFolderAt(parent, name, next))
            return folderProblem(parent, name, shownPath, err);
        chain_.push_back({name, std::move(shownPath), std::move(next)});
    }
    return {};
}

}  // namespace kob
