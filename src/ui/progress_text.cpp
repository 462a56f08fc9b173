// Progress figures for the dialog; the wording is the shared one of ui/text.
#include "ui/progress_text.h"

#include "ui/status_message.h"

namespace kob::ui {

QString progressCounts(const kob::BuildProgress& progress) {
    return QString::fromStdString(progressCountsText(
        progress, [](std::uint64_t bytes) { return sizeText(bytes).toStdString(); }));
}

}  // namespace kob::ui
