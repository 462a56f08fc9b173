// Texts as JSON strings, for the --json output of the commands.
#pragma once

#include <string>
#include <string_view>

namespace kob::cli {

// `text` as a JSON string in quotes. Names may hold any byte: control characters (C0 and C1) are
// escaped, and a byte that is not part of well-formed UTF-8 becomes \u00XX, its Latin-1 reading.
std::string jsonString(std::string_view text);

}  // namespace kob::cli
