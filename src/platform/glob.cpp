// Pattern matching for --exclude, written here rather than taken from the system so that every
// system matches alike (Windows has no fnmatch). Bytes are compared as they are: a pattern and
// a name in UTF-8 match character by character except that '?' and a set take one byte.
#include "platform/glob.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace kob::platform {

namespace {

// Matches `c` against the set that starts just after '[' at pattern[i]. Returns the index past
// the closing ']' and whether `c` is in the set, or nothing when the set is not closed (the
// '[' is then an ordinary byte).
std::optional<std::size_t> matchSet(const std::string& pattern, std::size_t i, unsigned char c,
                                    bool& inSet) {
    bool negate = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        ++i;
    }
    bool found = false;
    bool first = true;
    while (i < pattern.size()) {
        if (pattern[i] == ']' && !first) {
            inSet = found != negate;
            return i + 1;
        }
        first = false;
        if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
        const auto low = static_cast<unsigned char>(pattern[i]);
        ++i;
        auto high = low;
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            ++i;
            if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
            high = static_cast<unsigned char>(pattern[i]);
            ++i;
        }
        if (low <= c && c <= high) found = true;
    }
    return std::nullopt;
}

}  // namespace

bool globMatches(const std::string& pattern, const std::string& text) {
    std::size_t p = 0;
    std::size_t t = 0;
    // Where to go on after the last '*' when the rest fails to match: one more byte taken by it.
    std::optional<std::size_t> starPattern;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const char pc = pattern[p];
            const auto tc = static_cast<unsigned char>(text[t]);
            if (pc == '*') {
                starPattern = ++p;
                starText = t;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++t;
                continue;
            }
            if (pc == '[') {
                bool inSet = false;
                if (const auto next = matchSet(pattern, p + 1, tc, inSet)) {
                    if (inSet) {
                        p = *next;
                        ++t;
                        continue;
                    }
                } else if (tc == '[') {
                    ++p;
                    ++t;
                    continue;
                }
            } else {
                std::size_t literal = p;
                if (pc == '\\' && p + 1 < pattern.size()) ++literal;
                if (static_cast<unsigned char>(pattern[literal]) == tc) {
                    p = literal + 1;
                    ++t;
                    continue;
                }
            }
        }
        if (!starPattern) return false;
        p = *starPattern;
        t = ++starText;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool hasWildcards(const std::string& text) {
    return text.find_first_of("*?[") != std::string::npos;
}

bool pathGlobMatches(const std::string& pattern, const std::string& text) {
    // Which text positions the pattern read so far can have reached: a set of states per
    // pattern step, so that any number of stars costs pattern length times name length.
    std::vector<bool> reach(text.size() + 1, false);
    reach[0] = true;
    std::size_t p = 0;
    while (p < pattern.size()) {
        std::vector<bool> next(text.size() + 1, false);
        const char pc = pattern[p];
        if (pc == '*') {
            const bool globstar = p + 1 < pattern.size() && pattern[p + 1] == '*';
            const bool folders = globstar && p + 2 < pattern.size() && pattern[p + 2] == '/';
            for (std::size_t t = 0; t <= text.size(); ++t) {
                if (!reach[t]) continue;
                next[t] = true;
                for (std::size_t u = t; u < text.size(); ++u) {
                    if (!globstar && text[u] == '/') break;
                    // "**/" takes whole folders: it ends just after a '/'.
                    if (!folders || text[u] == '/') next[u + 1] = true;
                }
            }
            p += folders ? 3 : globstar ? 2 : 1;
        } else {
            // One byte's step; its length in the pattern does not depend on the byte.
            std::size_t after = p + 1;
            bool set = false;
            if (pc == '[') {
                bool unused = false;
                if (const auto end = matchSet(pattern, p + 1, 0, unused)) {
                    after = *end;
                    set = true;
                }
            } else if (pc == '\\' && p + 1 < pattern.size()) {
                after = p + 2;
            }
            for (std::size_t t = 0; t < text.size(); ++t) {
                if (!reach[t]) continue;
                const auto tc = static_cast<unsigned char>(text[t]);
                bool match = false;
                if (pc == '?') {
                    match = tc != '/';
                } else if (set) {
                    bool inSet = false;
                    matchSet(pattern, p + 1, tc, inSet);
                    match = inSet && tc != '/';
                } else {
                    match = tc == static_cast<unsigned char>(pattern[after - 1]);
                }
                if (match) next[t + 1] = true;
            }
            p = after;
        }
        reach = std::move(next);
    }
    return reach[text.size()];
}

}  // namespace kob::platform
