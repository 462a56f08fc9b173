// Matching a name against a shell pattern, for --exclude.
#pragma once

#include <string>

namespace kob::platform {

// True when `text` matches `pattern` as the shell's wildcards do, with no special case for '/'
// or a leading '.': '*' matches any run of bytes ('/' too), '?' any one byte, "[...]" one byte
// of a set ("[!...]" or "[^...]" one outside it, "a-z" a range), and '\' takes the next byte
// as it is.
bool globMatches(const std::string& pattern, const std::string& text);

// True when `text` holds a wildcard that the matchers below give a meaning: '*', '?' or '['.
bool hasWildcards(const std::string& text);

// The same for whole entry names, where '/' separates folders: '*' and '?' and a set never
// match '/', "**" matches any run of bytes ('/' too), and "**/" any number of whole folders,
// none included ("DATA/**/a.vert" matches "DATA/a.vert" and "DATA/x/y/a.vert").
bool pathGlobMatches(const std::string& pattern, const std::string& text);

}  // namespace kob::platform
