// The entry name length limit and its message.
#include "archive/name_limit.h"

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/format.h"

namespace kob {

// Turns the length limit into either a message or a throw; checkNameLength relies on
// nameLengthProblem, so both accept exactly the same names. A name of exactly kMaxNameLength bytes
// passes, as does an empty one.
std::string nameLengthProblem(std::string_view name) {
    if (name.size() <= format::kMaxNameLength) return {};
    return "entry name " + quoteName(name) + " is " + std::to_string(name.size()) +
           " bytes long; an archive holds names of at most " +
           std::to_string(format::kMaxNameLength) + " bytes";
}

void checkNameLength(std::string_view name) {
    std::string problem = nameLengthProblem(name);
    if (!problem.empty()) throw Error(ErrorCode::limit, std::string(name), problem);
}

}  // namespace kob
