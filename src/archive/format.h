// The archive format's constants: magic, version texts, header and entry layouts, limits,
// and the key that scrambles version 3 entry names.
//
// Layout: header | payloads back to back | entry table (to the end of the file).
// All integers are unsigned little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kob {

enum class ArchiveVersion : std::uint8_t { v1 = 1, v2 = 2, v3 = 3 };

namespace format {

inline constexpr std::string_view kMagic = "KOB_";
inline constexpr std::array<std::string_view, 3> kVersionTexts = {"v1.1", "v1.2", "v1.3"};

inline constexpr std::string_view versionText(ArchiveVersion v) {
    return kVersionTexts[static_cast<std::size_t>(v) - 1];
}

// Header, all versions.
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kMagicSize = 4;
inline constexpr std::size_t kVersionOffset = 4;
inline constexpr std::size_t kVersionSize = 4;

// Header, versions 1 and 2: a length byte L and L method characters, then the table fields.
inline constexpr std::size_t kHeaderMethodLengthOffset = 8;
inline constexpr std::size_t kHeaderMethodTextOffset = 9;
inline constexpr std::size_t kMaxHeaderMethodLength = 255;
// Header, version 3: the table fields directly.
inline constexpr std::size_t kV3TableFieldsOffset = 8;

// The table fields: tableOffset then tableSize, 4 bytes each.
inline constexpr std::size_t kTableFieldSize = 4;
inline constexpr std::size_t kTableFieldsSize = 2 * kTableFieldSize;

inline constexpr std::size_t tableFieldsOffset(ArchiveVersion v, std::size_t headerMethodLength) {
    return v == ArchiveVersion::v3 ? kV3TableFieldsOffset
                                   : kHeaderMethodTextOffset + headerMethodLength;
}
inline constexpr std::size_t headerSize(ArchiveVersion v, std::size_t headerMethodLength) {
    return tableFieldsOffset(v, headerMethodLength) + kTableFieldsSize;
}

// Entry fields.
inline constexpr std::size_t kMethodLengthSize = 1;  // version 3 only
inline constexpr std::size_t kNameLengthSize = 2;
inline constexpr std::size_t kOffsetSize = 4;
inline constexpr std::size_t kStoredSizeSize = 4;
inline constexpr std::size_t kOriginalSizeSize = 4;  // versions 2 and 3

// Size of one table entry with a name of `nameLength` bytes and a method text of
// `methodLength` characters (the latter counts in version 3 only).
inline constexpr std::size_t entrySize(ArchiveVersion v, std::size_t nameLength,
                                       std::size_t methodLength) {
    std::size_t size = kNameLengthSize + nameLength + kOffsetSize + kStoredSizeSize;
    if (v != ArchiveVersion::v1) size += kOriginalSizeSize;
    if (v == ArchiveVersion::v3) size += kMethodLengthSize + methodLength;
    return size;
}

// Limits. Names are held in 260-byte texts by every known reader, so 259 bytes at most.
inline constexpr std::size_t kMaxNameLength = 259;
inline constexpr std::size_t kMaxMethodLength = 255;  // version 3 entry method field
// Every offset and size, and the archive itself, stays below 2^31.
inline constexpr std::uint64_t kMaxArchiveSize = (std::uint64_t{1} << 31) - 1;
inline constexpr std::uint64_t kMaxEntrySize = (std::uint64_t{1} << 31) - 1;

// XORed into version 3 entry names, the position running on across all names of the table.
// It is part of the format, shared by every writer and reader; it is not a secret.
inline constexpr std::string_view kNameKey =
    "Kq7%Zb2-Xm9TfLw4Ne8Rj3Uh6Yc1Vp5Gd0Os-Ia%Ql2Fx7Wk4Bt9Hn3Ez6Mr1Ju8Cy5Pg0Dv%Ls-Ao2Ki7Tw4Nb9Xe6";
static_assert(kNameKey.size() == 91);

}  // namespace format
}  // namespace kob
