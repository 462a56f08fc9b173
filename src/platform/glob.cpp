// Pattern matching for --exclude, written here rather than taken from the system so that every
// system matches alike (Windows has no fnmatch). Bytes are compared as they are: a pattern and
// a name in UTF-8 match character by character except that '?' and a set take one byte.
#include "platform/glob.h"

#include <cstddef>
#include <optional>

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

}  // namespace kob::platform
