// The system's side of writing an output file: creating it beside its final name, with or
// without a name of its own, writing, syncing and naming it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_info.h"
#include "platform/handle.h"

namespace kob::platform {

// Creates a file in `folder` that has no name until nameUnnamedFile gives it one, so that not
// even a killed process leaves it behind. Returns kNoHandle where the system or the file system
// cannot make or later name such a file; the caller then makes a named one.
NativeHandle createUnnamedFile(NativeHandle folder) noexcept;

// Creates the new file `name` in `folder` for writing, failing (condition exists) when anything
// is at that name. Its permissions are 0666 less the umask, as for any file the user creates.
// Returns the handle, or kNoHandle with the error number in `error`.
NativeHandle createNewFile(NativeHandle folder, const std::string& name, int& error) noexcept;

// Creates `name` in `folder` as createNewFile does, but as the file itself, not a temporary one
// that takes another name later: on Windows it is not hidden.
NativeHandle createFinalFile(NativeHandle folder, const std::string& name, int& error) noexcept;

// Gives the unnamed file `file` the name `name` in `folder`; never replaces a file (condition
// exists). Returns 0 or the system's error number.
int nameUnnamedFile(NativeHandle file, NativeHandle folder, const std::string& name);

// What the open file `file` is. Returns 0 or the system's error number.
int statusOfHandle(NativeHandle file, FileStatus& status);

// Gives the open file the permission bits of `like` but set-user-ID and set-group-ID, and its
// owner and group where the process may set them (the group alone, failing that; neither,
// failing that too). `current` is what
// the file has now. Returns 0 or the error number of setting the permissions.
int adoptOwnership(NativeHandle file, const FileOwnership& current, const FileOwnership& like);

// Writes all of `data`, going on after short writes. Returns 0 or the system's error number.
int writeAll(NativeHandle file, const std::uint8_t* data, std::size_t length);
// Writes all of `data` at `offset`, not moving the position of writeAll. Returns 0 or the
// system's error number.
int writeAllAt(NativeHandle file, std::uint64_t offset, const std::uint8_t* data,
               std::size_t length);
// Cuts the file to `size` bytes and moves the position of writeAll there. Returns 0 or the
// system's error number.
int truncateFile(NativeHandle file, std::uint64_t size);
// Starts writing the file's bytes [offset, offset + length) to the disk without waiting, so
// that the sync before a replace finds little left to do. Linux only; elsewhere nothing (on
// Windows the sync before a replace stays the one write-back). Errors are left to that sync.
void startWriteBack(NativeHandle file, std::uint64_t offset, std::uint64_t length) noexcept;
// Waits until the file's data is on the disk. Returns 0 or the system's error number.
int syncFile(NativeHandle file);

}  // namespace kob::platform
