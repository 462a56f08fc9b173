// The skipped-path lines of `kob pack` and `kob update`.
#include "cli/skipped_report.h"

#include <cstdio>

namespace kob::cli {

void printSkipped(const std::vector<SkippedPath>& skipped) {
    for (const SkippedPath& path : skipped) {
        std::fprintf(stderr, "kob: skipped %s: %s\n", quotePath(path.path).c_str(),
                     path.message().c_str());
    }
}

bool printSkippedTotal(const std::vector<SkippedPath>& skipped) {
    if (skipped.empty()) return false;
    std::fprintf(stderr, "kob: %zu file(s) or folder(s) skipped; see above\n", skipped.size());
    return true;
}

}  // namespace kob::cli
