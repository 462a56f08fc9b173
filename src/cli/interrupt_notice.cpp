// The interruption notice: built and written from the stop-signal thread, which may take the
// lock that guards the temporary files, so that no file is created or renamed into place
// between their clean-up and the end of the process.
#include "cli/interrupt_notice.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "kob/kob.h"

namespace kob::cli {

std::function<void()> noticeOfInterruption(std::string activity, std::string kind) {
    return [activity = std::move(activity), kind = std::move(kind)] {
        const std::vector<AbandonedOutput> abandoned = abandonPendingOutputs();
        // A progress line may be on the terminal; the message starts on a clean line.
        std::string message = isTerminal(stderr) ? "\r\033[K" : "";
        message += "kob: interrupted: " + activity + " was cancelled";
        for (const AbandonedOutput& output : abandoned) {
            message += "; " + (kind.empty() ? "" : kind + " ") + quotePath(output.shownPath) + " " +
                       (output.replacing ? "is unchanged" : "was not created");
        }
        writeToStandardError(message + "\n");
    };
}

}  // namespace kob::cli
