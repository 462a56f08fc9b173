// The format's limits and the messages that state them, in one place for the writer, the
// reader, the source walk, the build and verify, so that what one side refuses and what the
// other expects cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/error.h"
#include "archive/format.h"

namespace kob {

// Names are held in 260-byte texts by every known reader, so 259 bytes at most.
constexpr bool nameLengthFits(std::size_t length) noexcept {
    return length <= format::kMaxNameLength;
}
// An entry, stored or as its source bytes, is below 2 GiB.
constexpr bool entrySizeFits(std::uint64_t size) noexcept {
    return size <= format::kMaxEntrySize;
}
// The archive as a whole, and so every offset in it, is below 2 GiB.
constexpr bool archiveSizeFits(std::uint64_t size) noexcept {
    return size <= format::kMaxArchiveSize;
}

// Why `name` cannot be an entry name for its length, as a message naming it; empty when it can.
std::string nameLengthProblem(std::string_view name);

// What a table entry breaks of the rules every archive keeps and that its decoding does not
// check, as a message without the entry's name; empty when nothing. A reader may rely on them
// (a game's, holding names in 260-byte texts, or decoding a version 3 run-length entry in the
// room of its source): names of at most 259 bytes, and in version 3 a run-length payload
// shorter than its source, which the writer stores otherwise.
std::string entryRuleBreach(ArchiveVersion version, std::string_view method, std::size_t nameLength,
                            std::uint32_t storedSize, std::uint32_t originalSize);

// Throws Error (limit), with `name` as its subject, when nameLengthProblem finds one.
void checkNameLength(std::string_view name);

// Error (limit) for an entry, or the file it would come from (`holding` "files"), that is too
// large: "'<subject>' <what>; an archive holds entries below 2 GiB", its cause the same without
// the subject.
Error entryTooLarge(const std::string& subject, const std::string& what,
                    std::string_view holding = "entries");

// Error (limit) for an archive at `path` that would reach 2 GiB: "archive '<path>' <what>; an
// archive stays below 2 GiB".
Error archiveTooLarge(const std::string& path, const std::string& what);

}  // namespace kob
