// What the dialog tells the user when a build has ended.
#pragma once

#include <QString>

#include "kob/kob.h"

namespace kob::ui {

inline constexpr const char* kStatusTitle = "KOBCreater Status:";
inline constexpr const char* kCreatedText = "KOB has been created!";

struct StatusMessage {
    enum class Kind { information, warning, critical };
    Kind kind = Kind::information;
    QString title;
    QString text;
    QString informativeText;
    QString detailedText;  // the files and folders left out, one per line with the cause
};

// The message for a finished build: "KOB has been created!" with the version, the entry count
// and the sizes when the archive was written (a warning when files were skipped); otherwise
// the cause, and that nothing was replaced.
StatusMessage messageForBuild(const kob::BuildRequest& request, const kob::BuildReport& report);

// A byte count for people: "640 bytes", "1.21 KiB".
QString sizeText(std::uint64_t bytes);

}  // namespace kob::ui
