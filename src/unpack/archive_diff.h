// Comparing two archives entry by entry, by name: what only one of them holds, what decodes to
// different bytes, and optionally what is stored differently (method or stored size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_reader.h"

namespace kob {

struct EntryDifference {
    enum class Kind : std::uint8_t {
        onlyInFirst,
        onlyInSecond,
        content,  // both hold it, decoded to different bytes
        stored,   // both hold the same bytes, under a different method or stored size
        damaged,  // one of them does not decode; `detail` is the reader's message
    };
    Kind kind = Kind::content;
    std::string name;
    // Which entry of that name in its archive, from 0: above 0 only where a table repeats a name.
    std::size_t occurrence = 0;
    std::string detail;  // content, stored: how they differ; damaged: why
    // stored and content: each archive's method string and stored size.
    std::string firstMethod, secondMethod;
    std::uint32_t firstStored = 0, secondStored = 0;
};

struct ArchiveDifferences {
    std::vector<EntryDifference> items;  // the first archive's table order, then the second's
    std::size_t compared = 0;            // entries held by both
};

// Compares the entries of `first` and `second` by name, the k-th entry of a name in one with the
// k-th of that name in the other (so an entry that repeats a name in one archive alone is only
// in that one), decoding both sides of each shared name unless their original sizes already differ.
// With `storage`, entries of equal bytes whose method string or stored size differ are listed too.
// Both readers must know their method string (see ArchiveReader::determineMethod). Never throws
// for an entry that does not decode: it is listed as damaged.
ArchiveDifferences diffArchives(const ArchiveReader& first, const ArchiveReader& second,
                                bool storage);

}  // namespace kob
