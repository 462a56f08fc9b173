// The pattern matching of --exclude, pinned so that every system's implementation agrees.
#include <gtest/gtest.h>

#include "platform/glob.h"

namespace kob::platform {
namespace {

// Runs two tables of pattern, text and expected answer through the two matchers. globMatches
// treats '/' and a leading dot as ordinary characters, while pathGlobMatches stops its wildcards
// at '/' except for "**". A failed row prints its pattern and text, and the loop goes on to the
// next row.
TEST(Glob, MatchesAsTheShellWithNoSpecialCaseForSlashOrDot) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // A ']' right after "[" or "[!" is a member of the set, and an unclosed "[a" stands for
    // itself. "*ab" against "aab" needs backtracking: the star first takes nothing, fails at the
    // second 'a', then grows by one.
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

// Entry-name patterns: '/' is a folder boundary that only "**" crosses.
TEST(Glob, PathPatternsKeepToTheirFolderButForGlobstar) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"DATA/shaders/*.vert", "DATA/shaders/fx.vert", true},
        {"DATA/shaders/*.vert", "DATA/shaders/old/fx.vert", false},
        {"DATA/*", "DATA/a/b", false},
        {"DATA/**", "DATA/a/b", true},
        {"DATA/**/*.vert", "DATA/fx.vert", true},
        {"DATA/**/*.vert", "DATA/a/b/fx.vert", true},
        {"DATA/**/*.vert", "DATA/a/b/fx.frag", false},
        {"**/x", "x", true},
        {"**/x", "a/bx", false},
        {"*/a?c", "D/abc", true},
        {"DATA?a", "DATA/a", false},
        {"DATA[/]a", "DATA/a", false},
        {"DATA/[a-c]*.txt", "DATA/b1.txt", true},
        {"DATA/[!a-c]*.txt", "DATA/b1.txt", false},
        {"DATA/\\*", "DATA/*", true},
        {"DATA/\\*", "DATA/a", false},
        {"*", "", true},
        {"?", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathGlobMatches(c.pattern, c.text), c.matches)
            << "'" << c.pattern << "' against '" << c.text << "'";
    }
}

}  // namespace
}  // namespace kob::platform
