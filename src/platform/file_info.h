// What the system says about a file: its kind, size, identity and ownership, in terms that do
// not depend on the system.
#pragma once

#include <cstdint>

namespace kob {

// Identifies a file independently of the names that lead to it: device and inode on POSIX,
// volume serial number and file index on Windows.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Permission bits, owner and group of a file that an output replaces.
struct FileOwnership {
    std::uint32_t mode = 0;  // permission bits only
    std::uint32_t user = 0;
    std::uint32_t group = 0;
};

namespace platform {

// What a name leads to. Anything but a regular file, a folder or a link is never opened by the
// core, but messages name what it is.
enum class FileKind : std::uint8_t {
    regular,
    folder,
    link,
    fifo,
    socket,
    characterDevice,
    blockDevice,
    other,
};

// Where the bytes of a read came from, as far as the system tells.
enum class ReadFrom : std::uint8_t {
    memory,   // all of them from memory, without waiting for the disk
    disk,     // some had to come from the disk
    unknown,  // the system cannot tell
};

struct FileStatus {
    FileKind kind = FileKind::other;
    std::uint64_t size = 0;  // in bytes; for a link, the length of the path it holds
    FileIdentity identity;
    FileOwnership ownership;
};

}  // namespace platform
}  // namespace kob
