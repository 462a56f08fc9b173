// The version field's rule.
#include "ui/version_rule.h"

namespace kob::ui {

// Looks at the first character only: "3.1" chooses 3, while "4" or " 3" keeps the previous
// version.
int chooseVersion(const QString& versionText, int previousVersion) {
    if (versionText.isEmpty()) return previousVersion;
    const QChar first = versionText.front();
    if (first >= u'1' && first <= u'3') return first.unicode() - u'0';
    return previousVersion;
}

}  // namespace kob::ui
