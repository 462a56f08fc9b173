// The version range check and its message.
#include "archive/format_version.h"

#include <string>

#include "archive/error.h"

namespace kob {

// Tests a number's range before casting it to ArchiveVersion; both constructors pass through this
// test.
ArchiveVersion FormatVersion::checked(int number) {
    if (number < 1 || number > static_cast<int>(format::kVersionTexts.size())) {
        throw Error(
            ErrorCode::invalidArgument, {},
            "archive version " + std::to_string(number) + " does not exist; it is 1, 2 or 3");
    }
    return static_cast<ArchiveVersion>(number);
}

FormatVersion::FormatVersion(int number) : version_(checked(number)) {}

// Goes back through int so that a cast value such as 7 is refused before versionText could index
// past its three texts.
FormatVersion::FormatVersion(ArchiveVersion version) : FormatVersion(static_cast<int>(version)) {}

}  // namespace kob
