// Progress figures for the dialogs.
#include "ui/text/progress_text.h"

namespace kob::ui {

namespace {

int thousandths(std::uint64_t done, std::uint64_t total) {
    if (done >= total) return kProgressScale;
    // Stays exact below 2^54 bytes, which no archive of this format reaches.
    return static_cast<int>(done * kProgressScale / total);
}

}  // namespace

int progressThousandths(const kob::BuildProgress& progress) {
    // Totals still being listed would make a bar that runs ahead and falls back.
    if (progress.listing) return 0;
    if (progress.bytesTotal > 0) return thousandths(progress.bytesDone, progress.bytesTotal);
    if (progress.filesTotal > 0) return thousandths(progress.filesDone, progress.filesTotal);
    return kProgressScale;
}

std::string progressCountsText(const kob::BuildProgress& progress, SizeFormat size) {
    if (progress.listing) {
        return std::to_string(progress.filesDone) + " files, " + size(progress.bytesDone) + "; " +
               std::to_string(progress.filesTotal) + " files listed so far";
    }
    return std::to_string(progress.filesDone) + " of " + std::to_string(progress.filesTotal) +
           " files, " + size(progress.bytesDone) + " of " + size(progress.bytesTotal);
}

}  // namespace kob::ui
