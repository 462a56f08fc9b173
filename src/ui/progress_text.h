// How a running build's progress reads in the dialog, in Qt's texts.
#pragma once

#include <QString>

#include "kob/kob.h"
#include "ui/text/progress_text.h"

namespace kob::ui {

// "3 of 12 files, 1.20 KiB of 4.00 KiB", with sizes in the user's locale.
QString progressCounts(const kob::BuildProgress& progress);

}  // namespace kob::ui
