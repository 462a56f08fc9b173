// TemporaryFile: a new file written in a folder and seen under its final name only once it is
// complete. Where the system allows it the file has no name at all until then, so that not even
// a killed process leaves it behind; elsewhere it has a hidden name beside the final one. A
// caller that holds all of a small file's bytes may instead have it made under its final name
// at once (Target::inPlace), which is cheaper to create.
//
// Every file of the process being written is registered, so that a run ended by a signal can
// remove them all at once (abandonPendingOutputs).
#pragma once

#include <string>
#include <vector>

#include "platform/file_info.h"
#include "platform/handle.h"

namespace kob {

class TemporaryFile {
  public:
    TemporaryFile() = default;
    ~TemporaryFile();  // discards the file unless committed
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    struct Target {
        platform::NativeHandle folder =
            platform::kNoHandle;  // an open folder; duplicated, the caller keeps its own
        std::string name;         // the final name in that folder
        std::string shownPath;    // the final path as messages name it
        std::string kind;         // "archive" or empty, for messages: "cannot write archive '...'"
        bool replacing = false;   // a file is there now (for abandonPendingOutputs)
        const FileOwnership* like = nullptr;  // take these permissions, owner and group
        bool allowUnnamed = true;             // false: always a hidden named file
        // The caller keeps `folder` open until the file is committed or discarded, so it is
        // used as it is instead of duplicated.
        bool borrowFolder = false;
        // false: identity() is not needed, so the new file is not looked at (without `like`).
        bool wantIdentity = true;
        // The file is made under its final name, only where nothing is (ErrorCode::exists),
        // for a caller that writes bytes it already holds, all at once, and then commits
        // without `replace`. Until then it is removed by discard and by an abandoned run as a
        // temporary file is; only a process killed outright in the middle of that write can
        // leave it short. Not with `replacing` or `like`.
        bool inPlace = false;
    };

    // Creates the file. Without `like` it gets 0666 less the umask; with it, its permissions,
    // and its owner and group where the process may set them. Throws Error.
    void create(const Target& target);
    bool isOpen() const noexcept { return fd_ != platform::kNoHandle; }
    // The open handle to write to; valid until commit or discard.
    platform::NativeHandle descriptor() const noexcept { return fd_; }
    FileIdentity identity() const noexcept { return identity_; }
    // True when the file has a name until it is committed: a hidden one, or its final one.
    bool isNamed() const noexcept { return !tempName_.empty(); }

    // Syncs the data to disk when `sync`, then gives the file its final name: over whatever is
    // there when `replace`, otherwise only when nothing is (ErrorCode::exists). Closes the file.
    // Throws Error, and the file is discarded then.
    void commit(bool replace, bool sync);
    // Closes and removes the file. Never throws.
    void discard() noexcept;

  private:
    void closeAndForget() noexcept;

    platform::NativeHandle fd_ = platform::kNoHandle;
    platform::NativeHandle folder_ = platform::kNoHandle;
    bool ownsFolder_ = true;
    std::string name_;
    std::string tempName_;  // empty for an unnamed file; the final name for one made in place
    bool inPlace_ = false;
    std::string shownPath_;
    std::string kind_;
    FileIdentity identity_;
};

// An output that was being written when abandonPendingOutputs ran.
struct AbandonedOutput {
    std::string shownPath;
    bool replacing = false;  // a file was at its path, and is still there unchanged
};

// Removes the temporary file of every output being written, and from then on refuses to create
// or commit any (ErrorCode::cancelled), so that nothing is replaced after it returns. For the
// one thread that ends the process on a signal.
std::vector<AbandonedOutput> abandonPendingOutputs();

}  // namespace kob
