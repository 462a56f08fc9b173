// Progress figures for the dialog.
#include "ui/progress_text.h"

#include "ui/status_message.h"

namespace kob::ui {

namespace {

int thousandths(std::uint64_t done, std::uint64_t total) {
    if (done >= total) return kProgressScale;
    // Stays exact below 2^54 bytes, which no archive of this format reaches.
    return static_cast<int>(done * kProgressScale / total);
}

}  // namespace

int progressThousandths(const kob::BuildProgress& progress) {
    if (progress.bytesTotal > 0) return thousandths(progress.bytesDone, progress.bytesTotal);
    if (progress.filesTotal > 0) return thousandths(progress.filesDone, progress.filesTotal);
    return kProgressScale;
}

QString progressCounts(const kob::BuildProgress& progress) {
    return QStringLiteral("%1 of %2 files, %3 of %4")
        .arg(progress.filesDone)
        .arg(progress.filesTotal)
        .arg(sizeText(progress.bytesDone), sizeText(progress.bytesTotal));
}

}  // namespace kob::ui
