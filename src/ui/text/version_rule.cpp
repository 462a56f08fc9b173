// The version field's rule.
#include "ui/text/version_rule.h"

namespace kob::ui {

int chooseVersion(std::string_view versionText, int previousVersion) {
    // A multi-byte UTF-8 character starts with a byte above 0x7F, so it never reads as a digit.
    if (versionText.empty()) return previousVersion;
    const char first = versionText.front();
    if (first >= '1' && first <= '3') return first - '0';
    return previousVersion;
}

}  // namespace kob::ui
