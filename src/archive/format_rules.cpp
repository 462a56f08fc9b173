// The format's limits and their messages.
#include "archive/format_rules.h"

#include "archive/entry_path.h"

namespace kob {

// Turns breaches of the format's length and size limits into message text or Error values. The
// name check returns a message, empty when the length fits, and checkNameLength throws it; the two
// size helpers only build an Error, so their caller has to throw it.
std::string nameLengthProblem(std::string_view name) {
    if (nameLengthFits(name.size())) return {};
    return "entry name " + quoteName(name) + " is " + std::to_string(name.size()) +
           " bytes long; an archive holds names of at most " +
           std::to_string(format::kMaxNameLength) + " bytes";
}

std::string entryRuleBreach(ArchiveVersion version, std::string_view method, std::size_t nameLength,
                            std::uint32_t storedSize, std::uint32_t originalSize) {
    // Tested first, so an entry that breaks both rules is reported for its name alone.
    if (!nameLengthFits(nameLength)) {
        return "its name is " + std::to_string(nameLength) +
               " bytes long, more than the format's " + std::to_string(format::kMaxNameLength);
    }
    // Equal sizes are a breach too: 100 stored bytes for 100 source bytes is reported, 99 is not,
    // matching chooseMethod, which picks "1" only for a strictly smaller result.
    if (version == ArchiveVersion::v3 && method == "1" && storedSize >= originalSize) {
        return "its run-length payload of " + std::to_string(storedSize) +
               " bytes is not shorter than its " + std::to_string(originalSize) +
               " source bytes, which a version 3 archive stores instead";
    }
    return {};
}

void checkNameLength(std::string_view name) {
    std::string problem = nameLengthProblem(name);
    if (!problem.empty()) throw Error(ErrorCode::limit, std::string(name), problem);
}

Error entryTooLarge(const std::string& subject, const std::string& what, std::string_view holding) {
    // Built without the subject because it serves twice: after the quoted subject in the full
    // message, and alone as the Error's cause.
    std::string cause = what + "; an archive holds " + std::string(holding) + " below 2 GiB";
    return Error(ErrorCode::limit, subject, quoteName(subject) + " " + cause, cause);
}

Error archiveTooLarge(const std::string& path, const std::string& what) {
    return Error(ErrorCode::limit, path,
                 "archive " + quotePath(path) + " " + what + "; an archive stays below 2 GiB");
}

}  // namespace kob
