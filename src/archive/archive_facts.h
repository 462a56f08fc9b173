// What can be told of an archive as a whole beyond its header: the prefix its names share, and
// a hash of each entry's decoded bytes, so that two entries can be compared without holding
// either.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive/archive_reader.h"
#include "codecs/byte_sink.h"

namespace kob {

// FNV-1a, 64 bits, over every byte handed to it: a standard, fast, non-cryptographic hash. Two
// contents of the same size that differ in one byte always hash differently.
class ContentHash final : public ByteSink {
  public:
    void write(std::span<const std::uint8_t> bytes) override;
    std::uint64_t value() const noexcept { return hash_; }

  private:
    std::uint64_t hash_ = 14695981039346656037ull;
};

// The hash of `entry`'s decoded bytes. Throws what ArchiveReader::readTo throws.
std::uint64_t contentHashOf(const ArchiveReader& reader, const EntryView& entry);

// `value` as 16 lowercase hexadecimal digits.
std::string hashText(std::uint64_t value);

// The first name component that every entry shares ("DATA" for "DATA/a" and "DATA/b/c"; the
// empty text for "/a" and "/b", which an empty prefix gives), or nothing when the archive has no
// entries, an entry has no '/', or two entries start differently.
std::optional<std::string> commonPrefix(const ArchiveReader& reader);

}  // namespace kob
