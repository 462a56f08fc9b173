// diffArchives: the second archive's names indexed once, then one pass over the first's table.
#include "unpack/archive_diff.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive_facts.h"

namespace kob {

namespace {

// Pairs the entries of two archives by name and sorts each pair by the cheapest test that settles
// it: recorded sizes, then content hashes, then storage details. A set of names seen in the first
// table drops its repeats and later tells which names only the second holds.
EntryDifference difference(EntryDifference::Kind kind, std::string_view name,
                           std::string detail = {}) {
    EntryDifference item;
    item.kind = kind;
    item.name = std::string(name);
    item.detail = std::move(detail);
    return item;
}

// The keys are views of the reader's names, not copies, so the reader must outlive the map.
std::unordered_map<std::string_view, std::size_t> firstIndexByName(const ArchiveReader& reader) {
    std::unordered_map<std::string_view, std::size_t> index;
    // emplace leaves an existing key alone, so the names A, B, A give A the index 0, not 2.
    for (std::size_t i = 0; i < reader.entries().size(); ++i)
        index.emplace(reader.entries()[i].name, i);
    return index;
}

}  // namespace

ArchiveDifferences diffArchives(const ArchiveReader& first, const ArchiveReader& second,
                                bool storage) {
    ArchiveDifferences result;
    const auto secondIndex = firstIndexByName(second);
    std::unordered_set<std::string_view> seen;
    using Kind = EntryDifference::Kind;
    for (const EntryView& a : first.entries()) {
        if (!seen.insert(a.name).second) continue;
        const auto found = secondIndex.find(a.name);
        if (found == secondIndex.end()) {
            result.items.push_back(difference(Kind::onlyInFirst, a.name));
            continue;
        }
        ++result.compared;
        const EntryView b = second.entries()[found->second];
        // Filled in as a content difference beforehand, but listed only if a check below finds
        // one; equal entries drop it.
        EntryDifference item = difference(Kind::content, a.name);
        item.firstMethod = first.methodOf(a);
        item.secondMethod = second.methodOf(b);
        item.firstStored = a.storedSize;
        item.secondStored = b.storedSize;
        // Different original sizes prove different bytes, so neither side is decoded: 100 and 90
        // give "100 bytes against 90".
        if (first.hasOriginalSizes() && second.hasOriginalSizes() &&
            a.originalSize != b.originalSize) {
            item.detail =
                std::to_string(a.originalSize) + " bytes against " + std::to_string(b.originalSize);
            result.items.push_back(std::move(item));
            continue;
        }
        try {
            if (contentHashOf(first, a) != contentHashOf(second, b)) {
                item.detail = "different bytes";
                result.items.push_back(std::move(item));
                continue;
            }
        } catch (const Error& e) {
            // A fresh item, so a damaged entry carries no methods or stored sizes. The loop then
            // goes on with the next name.
            result.items.push_back(difference(Kind::damaged, a.name, e.what()));
            continue;
        }
        // Reached only when the hashes agree, so the kind can change from content to stored.
        if (storage && (item.firstMethod != item.secondMethod || a.storedSize != b.storedSize)) {
            item.kind = Kind::stored;
            result.items.push_back(std::move(item));
        }
    }
    for (const EntryView& b : second.entries()) {
        // Inserting here skips the shared names and also lists a name that the second archive
        // repeats only once.
        if (seen.insert(b.name).second)
            result.items.push_back(difference(Kind::onlyInSecond, b.name));
    }
    return result;
}

}  // namespace kob
