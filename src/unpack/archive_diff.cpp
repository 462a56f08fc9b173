// diffArchives: the second archive's names indexed once, then one pass over the first's table
// and one over the second's for what it alone holds.
#include "unpack/archive_diff.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive_facts.h"

namespace kob {

namespace {

EntryDifference difference(EntryDifference::Kind kind, std::string_view name, std::string detail,
                           std::size_t occurrence) {
    EntryDifference item;
    item.kind = kind;
    item.name = std::string(name);
    item.detail = std::move(detail);
    item.occurrence = occurrence;
    return item;
}

// The entries of `reader` by name, each name's entries in table order: `head` holds the first
// entry of each name not yet taken (the table's size once all are), `next[i]` the entry after i
// of the same name (or the table's size).
struct NameChains {
    explicit NameChains(const ArchiveReader& reader) : next(reader.entries().size()) {
        const std::size_t count = next.size();
        for (std::size_t i = count; i-- > 0;) {
            const auto [it, added] = head.try_emplace(reader.entries()[i].name, i);
            next[i] = added ? count : it->second;
            it->second = i;
        }
    }
    std::unordered_map<std::string_view, std::size_t> head;
    std::vector<std::size_t> next;
};

}  // namespace

ArchiveDifferences diffArchives(const ArchiveReader& first, const ArchiveReader& second,
                                bool storage) {
    ArchiveDifferences result;
    // The k-th entry of a name in the first archive is compared with the k-th of that name in
    // the second: an entry that repeats a name is a difference unless the other repeats it too.
    NameChains chains(second);
    std::vector<bool> matched(second.entries().size(), false);
    std::unordered_map<std::string_view, std::size_t> occurrences;
    using Kind = EntryDifference::Kind;
    for (const EntryView& a : first.entries()) {
        const std::size_t occurrence = occurrences[a.name]++;
        const auto found = chains.head.find(a.name);
        if (found == chains.head.end() || found->second == chains.next.size()) {
            result.items.push_back(difference(Kind::onlyInFirst, a.name, {}, occurrence));
            continue;
        }
        const std::size_t index = found->second;
        found->second = chains.next[index];
        matched[index] = true;
        ++result.compared;
        const EntryView b = second.entries()[index];
        EntryDifference item = difference(Kind::content, a.name, {}, occurrence);
        item.firstMethod = first.methodOf(a);
        item.secondMethod = second.methodOf(b);
        item.firstStored = a.storedSize;
        item.secondStored = b.storedSize;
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
            result.items.push_back(difference(Kind::damaged, a.name, e.what(), occurrence));
            continue;
        }
        if (storage && (item.firstMethod != item.secondMethod || a.storedSize != b.storedSize)) {
            item.kind = Kind::stored;
            result.items.push_back(std::move(item));
        }
    }
    occurrences.clear();
    for (std::size_t i = 0; i < second.entries().size(); ++i) {
        const std::string_view name = second.entries()[i].name;
        const std::size_t occurrence = occurrences[name]++;
        if (!matched[i])
            result.items.push_back(difference(Kind::onlyInSecond, name, {}, occurrence));
    }
    return result;
}

}  // namespace kob
