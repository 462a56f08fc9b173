// The pattern matching of --exclude, pinned so that every system's implementation agrees.
#include <gtest/gtest.h>

#include "platform/glob.h"

namespace kob::platform {
namespace {

TEST(Glob, MatchesAsTheShellWithNoSpecialCaseForSlashOrDot) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"*.tmp", "a.tmp", true},
        {"*.tmp", "a.tmp.bak", false},
        {"*.tmp", "dir/a.tmp", true},
        {"*", ".hidden", true},
        {"?", "/", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]x", "dx", true},
        {"[^a-c]x", "ax", false},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"DATA", "data", false},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "a/x/b/y/c", true},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[a", "[a", true},
        {"[\\]]", "]", true},
        {"*a*b", "xaxab", true},
        {"*ab", "aab", true},
        {"a*", "a", true},
        {"**", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(globMatches(c.pattern, c.text), c.matches)
            << "'" << c.pattern << "' against '" << c.text << "'";
    }
}

}  // namespace
}  // namespace kob::platform
