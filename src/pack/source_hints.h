// Hints about a source folder and a prefix before they are packed: whether the folder is the one
// that an extraction made, whose names would then carry the prefix twice, and whether the
// prefix makes names that extraction refuses.
#pragma once

#include <string>
#include <string_view>

namespace kob {

// True when `folder` holds, apart from what a walk leaves out (dot-names), exactly one thing: a
// folder named `name`. False when it holds anything else or cannot be listed.
bool holdsOnlyFolderNamed(const std::string& folder, const std::string& name);

// The path of `name` inside `folder`, trailing separators of `folder` dropped: the folder to give
// instead of `folder` when holdsOnlyFolderNamed(folder, name).
std::string pathWithin(const std::string& folder, const std::string& name);

// Why extraction would refuse every entry named below `namePrefix` (a '..' component, a
// backslash, a zero byte...), so that an archive packed with it holds nothing anyone can take
// out; empty when it would not. The empty prefix is sound: its names start with '/', which
// extraction removes.
std::string namePrefixProblem(std::string_view namePrefix);

}  // namespace kob
