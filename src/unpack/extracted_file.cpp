// ExtractedFile: the folders opened through the run's OpenFolders, the name looked at without
// following it, and a TemporaryFile in the last folder (the file itself, for one written whole).
#include "unpack/extracted_file.h"

#include <utility>

#include "archive/archive_target.h"
#include "archive/entry_path.h"
#include "archive/error.h"
#include "platform/folders.h"
#include "platform/output_file_ops.h"
#include "platform/system_error.h"

namespace kob {

using platform::Condition;
using platform::FileKind;

std::string ExtractedFile::open(OpenFolders& folders, const std::vector<std::string>& components,
                                WrittenFiles* force, bool lookFirst, bool whole) {
    force_ = force;
    lookFirst_ = lookFirst;
    std::string problem = start(folders, components, whole);
    // A folder held from an earlier entry may have gone from the destination since (removed,
    // or replaced by a link): what fails there is tried once more, walking from the root.
    if (!problem.empty() && folders.reused()) {
        folders.forget();
        problem = start(folders, components, whole);
    }
    return problem;
}

std::string ExtractedFile::start(OpenFolders& folders, const std::vector<std::string>& components,
                                 bool whole) {
    replacing_ = false;
    if (std::string problem = folders.open(std::span(components).first(components.size() - 1));
        !problem.empty())
        return problem;
    folder_ = folders.folder();
    name_ = components.back();
    shown_ = folders.shownBelow(name_);

    TemporaryFile::Target target;
    target.folder = folder_;
    target.name = name_;
    target.shownPath = shown_;
    target.borrowFolder = true;
    target.wantIdentity = force_ != nullptr;
    FileOwnership existing;
    // Without --force a small file's name is not looked at before: naming the finished file
    // never replaces one, and what took the name is told then. A large one is, so that it is
    // not decoded and written in vain. With --force, the file to replace is looked at for its
    // ownership, which its successor takes.
    if (force_ || lookFirst_) {
        platform::FileStatus status;
        bool found = false;
        if (std::string problem = occupied(status, found); !problem.empty()) return problem;
        if (found) {
            if (const std::string* earlier = force_ ? force_->find(status.identity) : nullptr)
                return quotePath(shown_) + " is " + quotePath(*earlier) +
                       ", written for an earlier entry: the destination takes both names for one "
                       "file";
            target.replacing = true;
            replacing_ = true;
            if (status.kind == FileKind::regular) {
                existing = status.ownership;
                target.like = &existing;
            }
        }
    }
    // With --force a file that appears at the name is to be replaced, so the file goes through
    // a temporary one as ever.
    target.inPlace = whole && force_ == nullptr;
    try {
        file_.create(target);
    } catch (const Error& e) {
        return e.code() == ErrorCode::exists ? taken() : e.what();
    }
    return {};
}

std::string ExtractedFile::taken() const {
    platform::FileStatus status;
    bool found = false;
    std::string problem = occupied(status, found);
    return problem.empty() ? quotePath(shown_) + " exists (--force replaces it)" : problem;
}

std::string ExtractedFile::occupied(platform::FileStatus& status, bool& found) const {
    found = false;
    if (const int err = platform::statusAt(folder_, name_, false, status); err == 0) {
        found = true;
        if (status.kind == FileKind::folder) return quotePath(shown_) + " is a folder";
        // A FIFO, a device or a socket is not ours to replace, --force or not.
        if (status.kind != FileKind::regular && status.kind != FileKind::link)
            return quotePath(shown_) + " is " + fileKindText(status.kind);
        if (force_ == nullptr) return quotePath(shown_) + " exists (--force replaces it)";
    } else if (!platform::isCondition(err, Condition::notFound)) {
        return "cannot create " + quotePath(shown_) + ": " + platform::errorText(err);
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
        file_.commit(force_ != nullptr, replacing_);
    } catch (const Error& e) {
        return e.code() == ErrorCode::exists ? taken() : e.what();
    }
    if (force_ != nullptr) force_->add(file_.identity(), shown_);
    return {};
}

}  // namespace kob
