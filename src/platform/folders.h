// Folders and the names in them: listing a folder, looking at a name with or without following
// a link, and the steps of extraction below an open folder, which never follow a link.
#pragma once

#include <string>
#include <vector>

#include "platform/file_info.h"
#include "platform/handle.h"

namespace kob::platform {

// One name of a folder, as the listing gives it; the kind is that of the name itself (a link
// is a link).
struct FolderEntry {
    std::string name;
    FileKind kind = FileKind::other;
    bool hidden = false;  // a dot-name on POSIX
    FileIdentity identity;
    // The listing gave the identity as well as the kind (POSIX); where it gives the kind
    // alone (Windows), whoever needs the identity looks at the name.
    bool identityListed = false;
};

// Opens the folder at `path` (following links). Returns 0 or the system's error number;
// ENOTDIR's condition (notAFolder) when it is something else.
int openFolder(const std::string& path, Handle& folder);

// Opens the folder `name` in the open folder `parent` without following a link: a link there
// fails (with the condition notAFolder or tooManyLinks, as the system has it), so does anything
// else but a folder (notAFolder). Returns 0 or the system's error number.
int openFolderAt(NativeHandle parent, const std::string& name, Handle& folder);
// Opens the folder `name` in the open folder `parent`, following a link there, as openFolder
// does: the source walk goes down from folder to folder this way, so that a tree deeper than
// the longest path the system opens is still walked. Returns 0 or the system's error number.
int openFolderFollowingAt(NativeHandle parent, const std::string& name, Handle& folder);

// Creates the folder `name` in `parent`, with all permissions the umask leaves. Returns 0 or the
// system's error number (the condition exists when something is at the name).
int makeFolderAt(NativeHandle parent, const std::string& name);

// Lists the names of the open folder `folder`, except "." and "..", in the order the system
// gives them, appending them to `entries`. Returns 0, or the error number that stopped the
// listing; the names read until then are in `entries`.
int listFolder(NativeHandle folder, std::vector<FolderEntry>& entries);

// What `path` leads to, following links. Returns 0 or the system's error number.
int statusOf(const std::string& path, FileStatus& status);
// What `name` in the open folder `folder` is; a link is followed when `followLinks`. Returns 0
// or the system's error number.
int statusAt(NativeHandle folder, const std::string& name, bool followLinks, FileStatus& status);
// The path that the link `name` in `folder` holds. Returns 0 or the system's error number.
int readLinkAt(NativeHandle folder, const std::string& name, std::string& target);

// Gives the file `from` in `fromFolder` a second name `to` in `toFolder`; never replaces a file
// (condition exists). Returns 0 or the system's error number.
int linkAt(NativeHandle fromFolder, const std::string& from, NativeHandle toFolder,
           const std::string& to);
// Moves `from` over `to`, both in `folder`, in one step: whoever opens `to` sees the old file or
// the new one, never neither. Returns 0 or the system's error number.
int renameAt(NativeHandle folder, const std::string& from, const std::string& to);
// Removes the file `name` from `folder`. Returns 0 or the system's error number.
int removeAt(NativeHandle folder, const std::string& name);

}  // namespace kob::platform
