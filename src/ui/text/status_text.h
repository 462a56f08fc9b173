// What a dialog tells the user when a build has ended, in UTF-8 for any toolkit.
#pragma once

#include <string>
#include <vector>

#include "kob/kob.h"
#include "ui/text/size_text.h"

namespace kob::ui {

inline constexpr const char* kStatusTitle = "KOBCreater Status:";
inline constexpr const char* kCreatedText = "KOB has been created!";

enum class StatusKind { information, warning, critical };

struct StatusText {
    StatusKind kind = StatusKind::information;
    std::string title;
    std::string text;
    std::string informativeText;
    // The files and folders left out, one line each with the cause; control characters in a
    // path are escaped, so that a name cannot break its line in two.
    std::vector<std::string> skippedLines;
};

// The message for a finished build: "KOB has been created!" with the version, the entry count
// and the sizes when the archive was written (a warning when files were skipped); otherwise
// the cause, and that nothing was replaced.
StatusText statusForBuild(const kob::BuildRequest& request, const kob::BuildReport& report,
                          SizeFormat size = byteCountText);

}  // namespace kob::ui
