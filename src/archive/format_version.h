// FormatVersion: an archive version that exists, checked once where it is made, so that
// nothing downstream has to check it again.
#pragma once

#include <string_view>

#include "archive/format.h"

namespace kob {

class FormatVersion {
  public:
    // Throws Error (invalidArgument) unless `number` is 1, 2 or 3.
    explicit FormatVersion(int number);
    // Throws the same for a value cast into ArchiveVersion from outside its range.
    // Implicit, so that the constants ArchiveVersion::v1... serve wherever a version is asked.
    FormatVersion(ArchiveVersion version);

    ArchiveVersion value() const noexcept { return version_; }
    int number() const noexcept { return static_cast<int>(version_); }
    // The text the header holds, "v1.3".
    std::string_view text() const noexcept { return format::versionText(version_); }
    // The same without its "v", "1.3", as people read the version.
    std::string_view numberText() const noexcept { return text().substr(1); }

  private:
    static ArchiveVersion checked(int number);

    ArchiveVersion version_;
};

}  // namespace kob
