// Label widths measured in the dialog's own font. The template's labels were drawn for one
// font; a system that substitutes a wider one for "MS Shell Dlg" would clip them.
#include "ui/win32/fit_labels.h"

#include <algorithm>

namespace kob::ui::win32 {

namespace {

bool isTemplateLabel(HWND control) {
    wchar_t className[16] = {};
    GetClassNameW(control, className, 16);
    // The template's -1: a whole -1 from an extended template, 0xFFFF from a classic one.
    const int id = GetDlgCtrlID(control);
    return lstrcmpiW(className, L"Static") == 0 && (id == -1 || id == 0xFFFF);
}

std::wstring textOf(HWND control) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    const int length = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return text;
}

RECT rectInDialog(HWND dialog, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int textWidth(HWND dialog, HWND control, const std::wstring& text) {
    HDC dc = GetDC(control);
    auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (previous) SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return size.cx;
}

std::vector<HWND> childrenOf(HWND dialog) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

void moveBy(HWND dialog, HWND control, int dx) {
    const RECT rect = rectInDialog(dialog, control);
    SetWindowPos(control, nullptr, rect.left + dx, rect.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Grows the dialog so that its client area reaches `right`.
void reachRight(HWND dialog, int right, int margin) {
    RECT client{};
    GetClientRect(dialog, &client);
    const int missing = right + margin - client.right;
    if (missing <= 0) return;
    RECT window{};
    GetWindowRect(dialog, &window);
    SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left + missing,
                 window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

std::vector<LabelFit> fitLabels(HWND dialog) {
    std::vector<LabelFit> fits;
    const std::vector<HWND> children = childrenOf(dialog);
    RECT margin{0, 0, 7, 0};  // the template's right margin, in dialog units
    MapDialogRect(dialog, &margin);
    for (HWND label : children) {
        if (!isTemplateLabel(label)) continue;
        LabelFit fit;
        fit.text = textOf(label);
        const RECT rect = rectInDialog(dialog, label);
        fit.given = rect.right - rect.left;
        fit.needed = textWidth(dialog, label, fit.text);
        fit.now = fit.given;
        if (fit.needed > fit.given) {
            const int dx = fit.needed - fit.given;
            SetWindowPos(label, nullptr, 0, 0, fit.needed, rect.bottom - rect.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            fit.now = fit.needed;
            int right = rect.right + dx;
            // Its neighbours on the row keep their distance to it.
            for (HWND other : children) {
                if (other == label) continue;
                const RECT o = rectInDialog(dialog, other);
                const bool sameRow = o.top < rect.bottom && o.bottom > rect.top;
                if (!sameRow || o.left < rect.right) continue;
                moveBy(dialog, other, dx);
                right = std::max(right, static_cast<int>(o.right) + dx);
            }
            reachRight(dialog, right, margin.right);
        }
        fits.push_back(fit);
    }
    return fits;
}

}  // namespace kob::ui::win32
