// The end-of-build message as a system message box.
#pragma once

#include <windows.h>

#include <string>

#include "ui/text/status_text.h"

namespace kob::ui::win32 {

// The box's body: the text, the details, and the skipped files, one per line (the first
// kSkippedLinesShown of them, then how many more).
std::wstring statusBody(const StatusText& status);

inline constexpr std::size_t kSkippedLinesShown = 20;

// Shows `status` above everything, owned by `owner`, with one OK button; returns when dismissed.
void showStatus(HWND owner, const StatusText& status);

}  // namespace kob::ui::win32
