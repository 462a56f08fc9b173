// Helpers to spell out archive bytes in tests: literal byte lists, appending, and names as a
// version 3 table holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include <string>

#include "archive/archive_writer.h"
#include "archive/format.h"
#include "support/temp_dir.h"

namespace kob::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes hex(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

inline void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}
inline void append(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Name bytes as a version 3 table holds them: each XORed with the key from `keyStart`.
inline Bytes scrambled(std::string_view name, std::size_t keyStart) {
    Bytes out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(
            name[i] ^ format::kNameKey[(keyStart + i) % format::kNameKey.size()]));
    }
    return out;
}

// The version 3 worked archive of docs/format.md §9.3, 119 bytes, built by hand.
inline Bytes version3Example() {
    Bytes a;
    append(a, "KOB_v1.3");
    append(a, hex({0x1F, 0, 0, 0, 0x58, 0, 0, 0}));
    append(a, "hello");
    append(a, hex({0x10, 0x00}));
    append(a, hex({0x04, 0, 0, 0, 0x01, 0x62, 0x61, 0x01}));
    append(a, hex({0x00, 0x0F, 0}));
    append(a, scrambled("DATA/readme.txt", 0));
    append(a, hex({0x10, 0, 0, 0, 0x05, 0, 0, 0, 0x05, 0, 0, 0}));
    append(a, hex({0x01, '1', 0x0E, 0}));
    append(a, scrambled("DATA/blank.bin", 15));
    append(a, hex({0x15, 0, 0, 0, 0x02, 0, 0, 0, 0x10, 0, 0, 0}));
    append(a, hex({0x01, '2', 0x0C, 0}));
    append(a, scrambled("DATA/fx.vert", 29));
    append(a, hex({0x17, 0, 0, 0, 0x08, 0, 0, 0, 0x03, 0, 0, 0}));
    return a;
}

struct Entry {
    std::string name;
    Bytes bytes;
};

// The bytes of an archive that the writer makes of `entries`.
inline Bytes writeArchive(ArchiveVersion version, std::string_view method,
                          const std::vector<Entry>& entries, bool recordMethods = false) {
    TempDir dir;
    ArchiveWriter writer;
    writer.openArchive(dir / "out.kob", method, recordMethods, version);
    for (const Entry& e : entries) writer.addEntry(e.name, e.bytes);
    writer.closeArchive();
    return readFile(dir / "out.kob");
}

}  // namespace kob::test
