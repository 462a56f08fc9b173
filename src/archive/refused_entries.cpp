// The table-wide extraction rule: each entry's own name, then its path beside the earlier ones.
//
// Under the windows rules a path's key has a-z folded to A-Z, so that two names Windows would
// open as one file meet as one path; messages show the names as they are.
//
// Paths are compared by a 64-bit hash of their components, sorted; every group of equal hashes
// is checked to hold one path only, and should a collision ever show up, the table is judged
// again with the paths themselves as keys.
#include "archive/refused_entries.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "archive/entry_path.h"

namespace kob {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
using Components = std::vector<std::string>;
using NameAt = std::function<std::string_view(std::size_t)>;

std::string joined(const Components& components, std::size_t depth) {
    std::string path;
    for (std::size_t d = 0; d < depth; ++d) {
        if (d > 0) path += '/';
        path += components[d];
    }
    return path;
}

char foldCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

bool isDeviceName(std::string_view component) {
    // Windows looks at the part before the first dot, without its trailing spaces.
    std::string base(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = foldCase(c);
    static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(kPlain.begin(), kPlain.end(), base) != kPlain.end()) return true;
    if (!base.starts_with("COM") && !base.starts_with("LPT")) return false;
    const std::string_view digit = std::string_view(base).substr(3);
    // Windows takes the superscript digits one to three (U+00B9, U+00B2, U+00B3) for 1-3 as
    // well; the names judged here are the UTF-8 paths that extraction would open.
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// What a name is for the path judgement: its components as shown, the keys they are compared
// by, and its own problem (then no components).
struct KeyedPath {
    Components shown;
    Components keys;
    std::string problem;
};

KeyedPath keyedPath(std::string_view name, RefusalRules rules) {
    EntryPath path = splitEntryPath(name);
    if (path.problem.empty() && rules == RefusalRules::windows) {
        path.problem = windowsNameProblem(name);
        if (!path.problem.empty()) path.components.clear();
    }
    KeyedPath keyed{path.components, std::move(path.components), std::move(path.problem)};
    if (rules == RefusalRules::windows) {
        for (std::string& key : keyed.keys)
            std::transform(key.begin(), key.end(), key.begin(), foldCase);
    }
    return keyed;
}

// ", letter case aside" when the earlier entry spells the first `depth` components otherwise.
std::string caseNote(std::string_view earlierName, const Components& shown, std::size_t depth) {
    const Components earlier = splitEntryPath(earlierName).components;
    if (earlier.size() >= depth && joined(earlier, depth) == joined(shown, depth)) return {};
    return ", letter case aside (Windows opens both as one file)";
}

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// An entry's path as the judgement compares it, made without a string per component: the
// components splitEntryPath keeps, joined by '/' (folded under the windows rules), where each
// ends, and an FNV-1a hash of each leading part. Reused from entry to entry.
class PathKey {
  public:
    // False when `name` has a problem of its own (then the key means nothing).
    bool make(std::string_view name, RefusalRules rules) {
        text_.clear();
        ends_.clear();
        hashes_.clear();
        std::uint64_t hash = kFnvOffset;
        const bool fold = rules == RefusalRules::windows;
        const std::string_view problem = visitEntryPath(name, [&](std::string_view component) {
            if (!text_.empty()) {
                text_ += '/';
                hash = (hash ^ '/') * kFnvPrime;
            }
            const std::size_t from = text_.size();
            text_.append(component);
            for (std::size_t k = from; k < text_.size(); ++k) {
                if (fold) text_[k] = foldCase(text_[k]);
                hash = (hash ^ static_cast<unsigned char>(text_[k])) * kFnvPrime;
            }
            ends_.push_back(text_.size());
            hashes_.push_back(hash);
        });
        return problem.empty() && (!fold || windowsNameProblem(name).empty());
    }
    std::size_t depth() const noexcept { return ends_.size(); }
    // The path of the first `d` components, and its hash (1 <= d <= depth()).
    std::string_view path(std::size_t d) const noexcept {
        return std::string_view(text_).substr(0, ends_[d - 1]);
    }
    std::uint64_t hash(std::size_t d) const noexcept { return hashes_[d - 1]; }

  private:
    std::string text_;
    std::vector<std::size_t> ends_;
    std::vector<std::uint64_t> hashes_;
};

// The first entry to use a path as a file and the first to use it as a folder.
struct PathUse {
    std::uint32_t firstFile = kNone;
    std::uint32_t firstFolder = kNone;
};

// How entry `i` clashes with an earlier one: at which depth of its path, and with which entry.
enum class Clash : std::uint8_t { none, folderIsFile, samePath, isFolder };
struct Verdict {
    Clash clash = Clash::none;
    std::size_t depth = 0;
    std::uint32_t earlier = kNone;
};

// The verdict for entry `i`, whose path has `depth` components, given the use of each of its
// leading parts: `useOf(d)` is the use of the path of the first d components.
template <typename UseOf>
Verdict clashOf(std::size_t i, std::size_t depth, UseOf&& useOf) {
    for (std::size_t d = 1; d < depth; ++d) {
        const PathUse use = useOf(d);
        if (use.firstFile < use.firstFolder) return {Clash::folderIsFile, d, use.firstFile};
    }
    const PathUse use = useOf(depth);
    if (use.firstFile < use.firstFolder && use.firstFile < i)
        return {Clash::samePath, depth, use.firstFile};
    if (use.firstFolder < use.firstFile && use.firstFolder < i)
        return {Clash::isFolder, depth, use.firstFolder};
    return {};
}

// The problem a verdict names, for the entry whose path shows as `components`.
std::string describe(const Verdict& v, const Components& components, const NameAt& nameAt) {
    if (v.clash == Clash::none) return {};
    const std::string_view earlier = nameAt(v.earlier);
    const std::string note = caseNote(earlier, components, v.depth);
    switch (v.clash) {
        case Clash::folderIsFile:
            return "its folder " + quoteName(joined(components, v.depth)) +
                   " is the file of an earlier entry, " + quoteName(earlier) + note;
        case Clash::samePath:
            return "has the same path as an earlier entry, " + quoteName(earlier) + note;
        default:
            return "is a folder of an earlier entry, " + quoteName(earlier) + note;
    }
}

}  // namespace

std::string windowsNameProblem(std::string_view name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view component = name.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;  // dropped from the path
        for (const char c : component) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20) return "holds a control character, which Windows does not allow";
            if (c == ':') return "holds a ':', which Windows reads as a data stream of a file";
            if (std::string_view("<>\"|?*").find(c) != std::string_view::npos)
                return std::string("holds a '") + c + "', which Windows does not allow";
        }
        if (std::string problem = windowsComponentProblem(component); !problem.empty())
            return problem;
    }
    return {};
}

std::string windowsComponentProblem(std::string_view component) {
    if (component.empty()) return {};
    if (component.back() == '.' || component.back() == ' ') {
        return "its component " + quoteName(component) + " ends in " +
               (component.back() == '.' ? "a dot" : "a space") + ", which Windows drops";
    }
    if (isDeviceName(component))
        return "its component " + quoteName(component) + " names a device on Windows";
    return {};
}

std::string ownNameProblem(std::string_view name, RefusalRules rules) {
    const std::string_view problem = visitEntryPath(name, [](std::string_view) {});
    if (!problem.empty()) return std::string(problem);
    return rules == RefusalRules::windows ? windowsNameProblem(name) : std::string();
}

std::vector<RefusedEntry> refusedEntriesByPath(std::size_t count, const NameAt& nameAt,
                                               RefusalRules rules) {
    std::unordered_map<std::string, PathUse> uses;
    const auto sound = [&](std::size_t i) { return keyedPath(nameAt(i), rules); };
    for (std::size_t i = 0; i < count; ++i) {
        const KeyedPath path = sound(i);
        if (!path.problem.empty()) continue;
        const auto entry = static_cast<std::uint32_t>(i);
        for (std::size_t d = 1; d <= path.keys.size(); ++d) {
            PathUse& use = uses[joined(path.keys, d)];
            std::uint32_t& first = d == path.keys.size() ? use.firstFile : use.firstFolder;
            first = std::min(first, entry);
        }
    }
    std::vector<RefusedEntry> refused;
    for (std::size_t i = 0; i < count; ++i) {
        KeyedPath path = sound(i);
        if (path.problem.empty()) {
            const auto useOf = [&](std::size_t d) { return uses.at(joined(path.keys, d)); };
            path.problem = describe(clashOf(i, path.shown.size(), useOf), path.shown, nameAt);
        }
        if (!path.problem.empty()) refused.push_back({i, std::move(path.problem)});
    }
    return refused;
}

namespace {

// One use of a path by an entry, later the first uses of a path: 16 bytes either way.
struct Slot {
    std::uint64_t hash;
    std::uint32_t a;  // the entry; later PathUse::firstFile
    std::uint32_t b;  // depth * 2 + 1 for a file, depth * 2 for a folder; later firstFolder
};

// Whether two of `slots` share a hash, found with a set of the hashes: without sorting the
// slots, which took a quarter of the judgement of a table of 10,000 entries. The set is one
// flat array probed in turn, where std::unordered_set would allocate a node for every slot.
bool anyHashTwice(const std::vector<Slot>& slots) {
    if (slots.size() < 2) return false;
    const auto bits = static_cast<unsigned>(std::bit_width(2 * slots.size() - 1));
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    // 0 marks a free place; a hash of 0 is told apart by a flag of its own.
    std::vector<std::uint64_t> seen(std::size_t{1} << bits, 0);
    bool zeroSeen = false;
    for (const Slot& slot : slots) {
        if (slot.hash == 0) {
            if (zeroSeen) return true;
            zeroSeen = true;
            continue;
        }
        // The hash's top bits, mixed, pick the first place to look; then the next ones.
        std::uint64_t at = (slot.hash * 0x9E3779B97F4A7C15ull) >> (64 - bits);
        while (seen[at] != 0) {
            if (seen[at] == slot.hash) return true;
            at = (at + 1) & mask;
        }
        seen[at] = slot.hash;
    }
    return false;
}

}  // namespace

std::vector<RefusedEntry> refusedEntries(std::size_t count, const NameAt& nameAt,
                                         RefusalRules rules) {
    // Every path each sound entry uses. A folder that the previous entry used as a folder too
    // is left out: the earlier use is the one that counts.
    // One slot per entry and room for a change of folder every few entries, so that the usual
    // table never doubles the vector.
    std::vector<Slot> slots;
    slots.reserve(count + count / 4 + 16);
    PathKey key;
    PathKey previous;
    // The entries refused for their own names; the whole answer unless some paths clash.
    std::vector<RefusedEntry> refused;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view name = nameAt(i);
        if (!key.make(name, rules)) {
            refused.push_back({i, keyedPath(name, rules).problem});
            continue;
        }
        const std::size_t depth = key.depth();
        std::size_t shared = 0;
        while (shared + 1 < previous.depth() && shared + 1 < depth &&
               previous.path(shared + 1) == key.path(shared + 1)) {
            ++shared;
        }
        const auto entry = static_cast<std::uint32_t>(i);
        for (std::size_t d = shared + 1; d < depth; ++d)
            slots.push_back({key.hash(d), entry, static_cast<std::uint32_t>(2 * d)});
        slots.push_back({key.hash(depth), entry, static_cast<std::uint32_t>(2 * depth + 1)});
        std::swap(previous, key);
    }
    // Entries clash only on a path that two slots share (below), so without a hash that two
    // slots share, as in a table whose folders come together, the refusals so far are all.
    if (!anyHashTwice(slots)) return refused;
    std::sort(slots.begin(), slots.end(), [](const Slot& x, const Slot& y) {
        return x.hash != y.hash ? x.hash < y.hash : x.a < y.a;
    });

    // Each run of one hash becomes one slot of first uses, written over the run's start.
    // Entries clash only on a path that a file uses and some other use shares: a folder use of
    // it by any entry is in its run, as the entries that left theirs out follow one that did not.
    std::size_t paths = 0;
    std::string first;
    bool clashes = false;
    for (std::size_t start = 0; start < slots.size();) {
        std::size_t end = start + 1;
        while (end < slots.size() && slots[end].hash == slots[start].hash) ++end;
        PathUse use;
        if (end - start > 1) {
            key.make(nameAt(slots[start].a), rules);
            first = key.path(slots[start].b / 2);
        }
        for (std::size_t k = start; k < end; ++k) {
            if (k > start) {
                key.make(nameAt(slots[k].a), rules);
                if (key.path(slots[k].b / 2) != first)
                    return refusedEntriesByPath(count, nameAt, rules);
            }
            std::uint32_t& firstUse = slots[k].b % 2 == 1 ? use.firstFile : use.firstFolder;
            firstUse = std::min(firstUse, slots[k].a);
        }
        clashes = clashes || (end - start > 1 && use.firstFile != kNone);
        slots[paths++] = {slots[start].hash, use.firstFile, use.firstFolder};
        start = end;
    }
    if (!clashes) return refused;
    slots.resize(paths);

    // Some paths clash: every entry is judged again, in table order. The names of the refused
    // entries are split again for their messages; the others only look up their keys. Entries in
    // table order mostly share their folders with the one before, so the use last looked up at each
    // depth is kept, by its hash, which names one slot.
    struct Recent {
        bool known = false;
        std::uint64_t hash = 0;
        PathUse use;
    };
    std::vector<Recent> recent;
    refused.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view name = nameAt(i);
        if (!key.make(name, rules)) {
            refused.push_back({i, keyedPath(name, rules).problem});
            continue;
        }
        if (recent.size() < key.depth()) recent.resize(key.depth());
        const auto useOf = [&](std::size_t d) {
            Recent& last = recent[d - 1];
            if (!last.known || last.hash != key.hash(d)) {
                const auto it = std::lower_bound(
                    slots.begin(), slots.end(), key.hash(d),
                    [](const Slot& slot, std::uint64_t hash) { return slot.hash < hash; });
                last = {true, key.hash(d), PathUse{it->a, it->b}};
            }
            return last.use;
        };
        const Verdict verdict = clashOf(i, key.depth(), useOf);
        if (verdict.clash != Clash::none)
            refused.push_back({i, describe(verdict, keyedPath(name, rules).shown, nameAt)});
    }
    return refused;
}

}  // namespace kob
