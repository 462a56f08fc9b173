// Matching a name against a shell pattern, for --exclude.
#pragma once

#include <string>

namespace kob::platform {

// True when `text` matches `pattern` as the shell's wildcards do, with no special case for '/'
// or a leading '.': '*' matches any run of bytes ('/' too), '?' any one byte, "[...]" one byte
// of a set ("[!...]" or "[^...]" one outside it, "a-z" a range), and '\' takes the next byte
// as it is.
bool globMatches(const std::string& pattern, const std::string& text);

}  // namespace kob::platform
