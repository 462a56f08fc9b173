// The message box after a build. A box grows with its text, so a build that skipped thousands
// of files names the first few and counts the rest instead of making a box taller than the
// screen.
#include "ui/win32/status_box.h"

#include "ui/win32/wide_text.h"

namespace kob::ui::win32 {

namespace {

UINT iconFor(StatusKind kind) {
    switch (kind) {
        case StatusKind::information:
            return MB_ICONINFORMATION;
        case StatusKind::warning:
            return MB_ICONWARNING;
        case StatusKind::critical:
            return MB_ICONERROR;
    }
    return 0;
}

}  // namespace

std::wstring statusBody(const StatusText& status) {
    std::string body = status.text + "\n\n" + status.informativeText;
    if (!status.skippedLines.empty()) body += "\n\nSkipped:";
    const std::size_t shown = std::min(status.skippedLines.size(), kSkippedLinesShown);
    for (std::size_t i = 0; i < shown; ++i) body += "\n" + status.skippedLines[i];
    if (status.skippedLines.size() > shown) {
        body += "\n... and " + std::to_string(status.skippedLines.size() - shown) + " more.";
    }
    return widen(body);
}

void showStatus(HWND owner, const StatusText& status) {
    MessageBoxW(owner, statusBody(status).c_str(), widen(status.title).c_str(),
                MB_OK | MB_TOPMOST | iconFor(status.kind));
}

}  // namespace kob::ui::win32
