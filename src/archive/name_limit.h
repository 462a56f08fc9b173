// The format's limit on the length of entry names, stated once for the writer, the source walk
// and verify, so that what pack leaves out and what verify expects cannot drift apart.
#pragma once

#include <string>
#include <string_view>

namespace kob {

// Why `name` cannot be an entry name for its length, as a message naming it; empty when it can.
std::string nameLengthProblem(std::string_view name);

// Throws Error (limit), with `name` as its subject, when nameLengthProblem finds one.
void checkNameLength(std::string_view name);

}  // namespace kob
