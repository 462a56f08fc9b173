// How a running build's progress reads in a dialog.
#pragma once

#include <string>

#include "kob/kob.h"
#include "ui/text/size_text.h"

namespace kob::ui {

// The bar's range: progress is shown in thousandths.
inline constexpr int kProgressScale = 1000;

// Bytes done of the total; files done of the total when the files hold no bytes; nothing
// while the walk is still listing.
int progressThousandths(const kob::BuildProgress& progress);

// "3 of 12 files, 1.20 KiB of 4.00 KiB", in UTF-8; while the walk is still listing,
// "3 files, 1.20 KiB; 12 files listed so far".
std::string progressCountsText(const kob::BuildProgress& progress, SizeFormat size = byteCountText);

}  // namespace kob::ui
