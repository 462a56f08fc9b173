// Which entries of a table extraction refuses, decided once for `kob extract` and `kob verify`
// so that what one refuses the other reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kob {

// Which system's reading of a name extraction guards against. The host's rules are the default;
// the others can be chosen so that every set is tested on every system.
enum class RefusalRules : std::uint8_t {
    posix,    // the safety rules of splitEntryPath, paths compared byte for byte
    windows,  // those, and what Windows would misread: ':' (a data stream), device names (CON,
              // PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, COM and LPT with a superscript 1-3, with
              // any extension, in any case, in any component), a component ending in '.' or
              // ' ', any of <>"|?* or a control character; paths compared with A-Z and a-z
              // alike, as Windows opens them
};

constexpr RefusalRules hostRefusalRules() noexcept {
#ifdef _WIN32
    return RefusalRules::windows;
#else
    return RefusalRules::posix;
#endif
}

// Why Windows could not give `name` its own file, or empty when it could; checks only what the
// windows rules add to splitEntryPath.
std::string windowsNameProblem(std::string_view name);

// Why Windows, given a path as typed, would not open the file named by its one component
// `component` (a device name, or a last dot or space, which it drops); empty when it would. The
// part of windowsNameProblem that a path given to the system in its literal form (\\?\) makes
// a file no ordinary program opens by that name.
std::string windowsComponentProblem(std::string_view component);

// Why extraction refuses `name` for itself, whatever the other entries of its table: the
// problem of splitEntryPath and, under the windows rules, that of windowsNameProblem; empty when
// it does not. What refusedEntries finds in a table of `name` alone, for whoever makes names
// and would not write one that extraction refuses.
std::string ownNameProblem(std::string_view name, RefusalRules rules = hostRefusalRules());

struct RefusedEntry {
    std::size_t index;    // position in the table, from 0
    std::string problem;  // why, as a message without the entry's own name
};

// Judges the `count` names of a table in table order, as extraction writes them. An entry is
// refused when its own name is (splitEntryPath, and windowsNameProblem under the windows
// rules), or when its path, once its empty and "." components are dropped (and, under the
// windows rules, its letter case folded), is that of an earlier entry, runs through the file of an
// earlier entry, or is a folder of an earlier entry; the earlier entry keeps its path. Returns the
// refused entries in table order. `nameAt(i)` gives the i-th name and is called a few times
// per entry; memory stays at a few machine words per entry. Requires count < 2^32 (a table
// below 2 GiB holds far fewer).
std::vector<RefusedEntry> refusedEntries(std::size_t count,
                                         const std::function<std::string_view(std::size_t)>& nameAt,
                                         RefusalRules rules = hostRefusalRules());

// The same judgement keyed by the paths themselves: exact whatever the hashes do, but a few
// hundred bytes per entry. refusedEntries falls back on it should two paths share a hash.
std::vector<RefusedEntry> refusedEntriesByPath(
    std::size_t count, const std::function<std::string_view(std::size_t)>& nameAt,
    RefusalRules rules = hostRefusalRules());

}  // namespace kob
