// How `kob pack` and `kob update` tell the files and folders their walk left out: one line
// for each as it is known, and a total at the end, after the summary, so that it is not missed.
#pragma once

#include <vector>

#include "kob/kob.h"

namespace kob::cli {

// "kob: skipped PATH: CAUSE" on stderr for each.
void printSkipped(const std::vector<SkippedPath>& skipped);

// "kob: N file(s) or folder(s) skipped; see above" on stderr when there are any; returns
// whether there were.
bool printSkippedTotal(const std::vector<SkippedPath>& skipped);

}  // namespace kob::cli
