// Keeps the template's labels legible in whatever font the system gives "MS Shell Dlg".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kob::ui::win32 {

// One label's widths in pixels: what its text needs in the dialog's font, what the template
// gave it, and what it has after fitting.
struct LabelFit {
    std::wstring text;
    int needed = 0;
    int given = 0;
    int now = 0;
};

// Widens every label of the template (a static control with no id) whose text is wider than
// the label, moves the controls right of it on its row by as much, and widens the dialog if
// they would leave it. Call from WM_INITDIALOG, before the dialog is shown.
std::vector<LabelFit> fitLabels(HWND dialog);

}  // namespace kob::ui::win32
