// TemporaryFile: an unnamed file where the platform can make one, a hidden new file beside the
// final name elsewhere, or the file itself made in place; the registry of pending outputs
// behind one mutex.
#include "archive/temporary_file.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include "archive/entry_path.h"
#include "archive/error.h"
#include "platform/folders.h"
#include "platform/output_file_ops.h"
#include "platform/system_error.h"

namespace kob {

namespace {

// The outputs of the process being written. A process-wide registry because a signal ends the
// whole process: whatever is half-written anywhere in it must go.
struct PendingOutputs {
    struct Entry {
        platform::NativeHandle folder;
        std::string tempName;
        AbandonedOutput output;
    };
    std::mutex mutex;
    bool abandoned = false;
    std::map<const TemporaryFile*, Entry> entries;
};

PendingOutputs& pendingOutputs() {
    static PendingOutputs registry;
    return registry;
}

std::string randomSuffix() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string suffix(8, '0');
    for (char& c : suffix) c = alphabet[pick(device)];
    return suffix;
}

// A dot-name keeps the unfinished file out of folder listings and out of our own walks; the
// final name is cut so that the whole stays within the usual limit of 255 bytes, where a
// character begins: file systems that check UTF-8 (exFAT, vfat) refuse a name that ends inside
// one.
std::string hiddenNameFor(const std::string& name) {
    std::size_t keep = std::min<std::size_t>(name.size(), 200);
    while (keep > 0 && keep < name.size() &&
           (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + name.substr(0, keep) + "." + randomSuffix() + ".tmp";
}

// Something is at the final name.
Error nameTaken(const std::string& shownPath) {
    return Error(ErrorCode::exists, shownPath, quotePath(shownPath) + " exists");
}

std::string describe(const std::string& verb, const std::string& kind) {
    return kind.empty() ? "cannot " + verb : "cannot " + verb + " " + kind;
}

}  // namespace

TemporaryFile::~TemporaryFile() {
    discard();
}

void TemporaryFile::create(const Target& target) {
    discard();
    shownPath_ = target.shownPath;
    kind_ = target.kind;
    name_ = target.name;
    PendingOutputs& registry = pendingOutputs();
    std::lock_guard lock(registry.mutex);
    if (registry.abandoned) {
        throw Error(ErrorCode::cancelled, shownPath_,
                    describe("create", kind_) + " " + quotePath(shownPath_) + ": cancelled");
    }
    int err = 0;
    ownsFolder_ = !target.borrowFolder;
    folder_ = ownsFolder_ ? platform::duplicateHandle(target.folder, err) : target.folder;
    if (folder_ == platform::kNoHandle)
        throw systemError(describe("create", kind_), shownPath_, err);
    if (target.inPlace) {
        fd_ = platform::createFinalFile(folder_, name_, err);
        if (fd_ == platform::kNoHandle) {
            closeAndForget();
            if (platform::isCondition(err, platform::Condition::exists))
                throw nameTaken(shownPath_);
            throw systemError(describe("create", kind_), shownPath_, err);
        }
        tempName_ = name_;
        inPlace_ = true;
    } else if (target.allowUnnamed) {
        fd_ = platform::createUnnamedFile(folder_);
    }
    for (int attempt = 0; fd_ == platform::kNoHandle && attempt < 100; ++attempt) {
        std::string candidate = hiddenNameFor(name_);
        fd_ = platform::createNewFile(folder_, candidate, err);
        if (fd_ != platform::kNoHandle) {
            tempName_ = std::move(candidate);
        } else if (!platform::isCondition(err, platform::Condition::exists)) {
            closeAndForget();
            throw systemError(describe("create", kind_), shownPath_, err);
        }
    }
    if (fd_ == platform::kNoHandle) {
        closeAndForget();
        throw Error(
            ErrorCode::io, shownPath_,
            describe("create", kind_) + " " + quotePath(shownPath_) + ": no free temporary name");
    }
    registry.entries[this] = {folder_, tempName_, {shownPath_, target.replacing}};

    platform::FileStatus st;
    if (target.like != nullptr || target.wantIdentity) err = platform::statusOfHandle(fd_, st);
    if (err == 0 && target.like != nullptr)
        err = platform::adoptOwnership(fd_, st.ownership, *target.like);
    if (err != 0) {
        registry.entries.erase(this);
        if (!tempName_.empty()) platform::removeAt(folder_, tempName_);
        closeAndForget();
        throw systemError(describe("create", kind_), shownPath_, err);
    }
    identity_ = st.identity;
}

void TemporaryFile::commit(bool replace, bool sync) {
    const auto fail = [this](const std::string& verb, int err) {
        return systemError(describe(verb, kind_), shownPath_, err);
    };
    try {
        if (fd_ == platform::kNoHandle) {
            throw Error(ErrorCode::misuse, shownPath_,
                        describe("write", kind_) + " " + quotePath(shownPath_) + ": not open");
        }
        if (sync) {
            if (const int err = platform::syncFile(fd_)) throw fail("write", err);
        }
        PendingOutputs& registry = pendingOutputs();
        std::lock_guard lock(registry.mutex);
        if (registry.abandoned) {
            throw Error(ErrorCode::cancelled, shownPath_,
                        describe("write", kind_) + " " + quotePath(shownPath_) + ": cancelled");
        }
        const auto isExists = [](int err) {
            return platform::isCondition(err, platform::Condition::exists);
        };
        if (inPlace_) {
            if (const int err = platform::closeHandle(std::exchange(fd_, platform::kNoHandle)))
                throw fail("write", err);
            tempName_.clear();
            inPlace_ = false;
        } else if (tempName_.empty()) {
            // An unnamed file can only be given a name; replacing goes through a hidden one.
            if (!replace) {
                if (const int err = platform::nameUnnamedFile(fd_, folder_, name_))
                    throw isExists(err) ? nameTaken(shownPath_) : fail("write", err);
            } else {
                std::string linked;
                for (int attempt = 0; linked.empty() && attempt < 100; ++attempt) {
                    std::string candidate = hiddenNameFor(name_);
                    const int err = platform::nameUnnamedFile(fd_, folder_, candidate);
                    if (err == 0) {
                        linked = std::move(candidate);
                    } else if (!isExists(err)) {
                        throw fail("write", err);
                    }
                }
                if (linked.empty())
                    throw fail("write", platform::errorNumber(platform::Condition::exists));
                if (const int err = platform::renameAt(folder_, linked, name_)) {
                    platform::removeAt(folder_, linked);
                    throw fail("replace", err);
                }
            }
        } else {
            if (const int err = platform::closeHandle(std::exchange(fd_, platform::kNoHandle)))
                throw fail("write", err);
            if (replace) {
                if (const int err = platform::renameAt(folder_, tempName_, name_))
                    throw fail("replace", err);
            } else if (const int err = platform::linkAt(folder_, tempName_, folder_, name_);
                       err == 0) {
                platform::removeAt(folder_, tempName_);
            } else if (isExists(err)) {
                throw nameTaken(shownPath_);
            } else {
                // A file system without hard links: look, then rename.
                platform::FileStatus st;
                if (platform::statusAt(folder_, name_, false, st) == 0) throw nameTaken(shownPath_);
                if (const int renameErr = platform::renameAt(folder_, tempName_, name_))
                    throw fail("write", renameErr);
            }
            tempName_.clear();
        }
        registry.entries.erase(this);
        closeAndForget();
    } catch (...) {
        discard();
        throw;
    }
}

void TemporaryFile::discard() noexcept {
    if (fd_ == platform::kNoHandle && folder_ == platform::kNoHandle) return;
    bool removed = false;
    {
        PendingOutputs& registry = pendingOutputs();
        std::lock_guard lock(registry.mutex);
        // An abandoned run removed every file registered then; removing the name once more
        // could take a file that has appeared there since, which for one made in place is the
        // name the user sees.
        removed = registry.entries.erase(this) > 0 && registry.abandoned;
    }
    if (!tempName_.empty() && !removed) platform::removeAt(folder_, tempName_);
    closeAndForget();
}

void TemporaryFile::closeAndForget() noexcept {
    if (fd_ != platform::kNoHandle) platform::closeHandle(fd_);
    if (folder_ != platform::kNoHandle && ownsFolder_) platform::closeHandle(folder_);
    fd_ = platform::kNoHandle;
    folder_ = platform::kNoHandle;
    tempName_.clear();
    inPlace_ = false;
}

std::vector<AbandonedOutput> abandonPendingOutputs() {
    PendingOutputs& registry = pendingOutputs();
    std::lock_guard lock(registry.mutex);
    registry.abandoned = true;
    std::vector<AbandonedOutput> abandoned;
    for (const auto& [file, entry] : registry.entries) {
        if (!entry.tempName.empty()) platform::removeAt(entry.folder, entry.tempName);
        abandoned.push_back(entry.output);
    }
    return abandoned;
}

}  // namespace kob
