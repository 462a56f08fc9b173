// Hints about a source folder before it is packed: whether it is the folder that an extraction
// made, whose names would then carry the prefix twice.
#pragma once

#include <string>

namespace kob {

// True when `folder` holds, apart from what a walk leaves out (dot-names), exactly one thing: a
// folder named `name`. False when it holds anything else or cannot be listed.
bool holdsOnlyFolderNamed(const std::string& folder, const std::string& name);

}  // namespace kob
