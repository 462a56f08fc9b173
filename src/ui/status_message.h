// What the dialog tells the user when a build has ended, in Qt's texts.
#pragma once

#include <QString>

#include "kob/kob.h"
#include "ui/text/status_text.h"

namespace kob::ui {

struct StatusMessage {
    using Kind = StatusKind;
    Kind kind = Kind::information;
    QString title;
    QString text;
    QString informativeText;
    QString detailedText;  // the files and folders left out, one per line with the cause
};

// The message for a finished build (see statusForBuild), with sizes in the user's locale.
StatusMessage messageForBuild(const kob::BuildRequest& request, const kob::BuildReport& report);

// A byte count for people in the user's locale: "640 bytes", "1.21 KiB".
QString sizeText(std::uint64_t bytes);

}  // namespace kob::ui
