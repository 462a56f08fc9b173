// The dialog procedure. The dialog collects the fields and shows what the build reports; the
// build itself is the core's, run on a thread of its own.
#include "ui/win32/builder_dialog.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>

#include "ui/text/progress_text.h"
#include "ui/text/status_text.h"
#include "ui/text/version_rule.h"
#include "ui/win32/browse.h"
#include "ui/win32/default_fields.h"
#include "ui/win32/fit_labels.h"
#include "ui/win32/resource.h"
#include "ui/win32/status_box.h"
#include "ui/win32/wide_text.h"

namespace kob::ui::win32 {

namespace {

constexpr UINT kProgressMessage = WM_APP + 1;
constexpr UINT kFinishedMessage = WM_APP + 2;

// Set (to anything) to have each template label's widths written to the standard error stream:
// how a check run sees that no label is clipped in the font that the system substituted.
constexpr const wchar_t* kLabelReportVariable = L"KOBCREATOR_LABEL_WIDTHS";

void reportLabelFits(const std::vector<LabelFit>& fits) {
    if (GetEnvironmentVariableW(kLabelReportVariable, nullptr, 0) == 0) return;
    for (const LabelFit& fit : fits) {
        std::fprintf(stderr, "label \"%s\" needs %d px, given %d px, now %d px\n",
                     narrow(fit.text).c_str(), fit.needed, fit.given, fit.now);
    }
    std::fflush(stderr);
}

}  // namespace

void BuilderDialog::run(HINSTANCE instance) {
    BuilderDialog dialog;
    dialog.chosenVersion_ = kInitialVersion;
    // When the dialog cannot be created there is nothing to report it with: the program ends.
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_BUILDER), nullptr, procedure,
                    reinterpret_cast<LPARAM>(&dialog));
}

INT_PTR CALLBACK BuilderDialog::procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<BuilderDialog*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self->dialog_ = dialog;
        self->initialise();
        return TRUE;  // the focus goes to the first control in tab order, "Create KOB"
    }
    auto* self = reinterpret_cast<BuilderDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (!self) return FALSE;
    // Only WM_INITDIALOG carries anything in lParam that the dialog wants.
    return self->handle(message, wParam);
}

INT_PTR BuilderDialog::handle(UINT message, WPARAM wParam) {
    switch (message) {
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                case IDCANCEL:
                case IDC_CANCEL_BUILD:
                case IDC_BROWSE_SOURCE:
                case IDC_BROWSE_ARCHIVE:
                    command(LOWORD(wParam));
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_DROPFILES:
            dropFiles(reinterpret_cast<HDROP>(wParam));
            return TRUE;
        case kProgressMessage:
            showProgress();
            return TRUE;
        case kFinishedMessage:
            buildFinished();
            return TRUE;
        default:
            return FALSE;
    }
}

void BuilderDialog::initialise() {
    build_ = std::make_unique<BuildThread>(dialog_, kProgressMessage, kFinishedMessage);
    const DefaultFields fields = defaultFields(programPath());
    setFieldText(IDC_SOURCE_FOLDER, fields.sourceFolder);
    setFieldText(IDC_ARCHIVE_FILE, fields.archiveFile);
    setFieldText(IDC_NAME_PREFIX, fields.namePrefix);
    setFieldText(IDC_METHOD_STRING, fields.methodString);
    setFieldText(IDC_VERSION, fields.versionText);
    reportLabelFits(fitLabels(dialog_));
    SendDlgItemMessageW(dialog_, IDC_BUILD_PROGRESS, PBM_SETRANGE32, 0, kProgressScale);
    DragAcceptFiles(dialog_, TRUE);
}

void BuilderDialog::command(int id) {
    switch (id) {
        case IDOK:
            createKob();
            break;
        case IDCANCEL:
            close();
            break;
        case IDC_CANCEL_BUILD:
            cancelBuild();
            break;
        case IDC_BROWSE_SOURCE:
            browseSourceFolder();
            break;
        case IDC_BROWSE_ARCHIVE:
            browseArchiveFile();
            break;
        default:
            break;
    }
}

std::wstring BuilderDialog::fieldText(int id) const {
    // The whole text, however long: a path is not cut at any fixed length.
    HWND field = GetDlgItem(dialog_, id);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
    const int length = GetWindowTextW(field, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

void BuilderDialog::setFieldText(int id, const std::wstring& text) {
    SetDlgItemTextW(dialog_, id, text.c_str());
}

kob::BuildRequest BuilderDialog::requestFromFields() {
    chosenVersion_ = chooseVersion(narrow(fieldText(IDC_VERSION)), chosenVersion_);
    kob::BuildRequest request;
    request.sourceFolder = narrow(fieldText(IDC_SOURCE_FOLDER));
    request.archivePath = narrow(fieldText(IDC_ARCHIVE_FILE));
    request.namePrefix = narrow(fieldText(IDC_NAME_PREFIX));
    request.methodString = narrow(fieldText(IDC_METHOD_STRING));
    request.version = kob::FormatVersion(chosenVersion_);
    request.jobs = 0;
    return request;
}

void BuilderDialog::createKob() {
    // Enter reaches here even while "Create KOB" is disabled; one build runs at a time.
    if (build_->running()) return;
    request_ = requestFromFields();
    if (!build_->start(*request_)) return;
    setBuilding(true);
}

void BuilderDialog::close() {
    // A running build is stopped first: its archive is then left as it was.
    build_->cancelAndWait();
    EndDialog(dialog_, IDCANCEL);
}

void BuilderDialog::cancelBuild() {
    if (!build_->running()) return;
    build_->cancel();
    SetDlgItemTextW(dialog_, IDC_BUILD_STATUS, L"Cancelling...");
}

void BuilderDialog::setBuilding(bool building) {
    HWND createKob = GetDlgItem(dialog_, IDOK);
    HWND cancel = GetDlgItem(dialog_, IDC_CANCEL_BUILD);
    // A disabled control that has the focus would leave the keyboard nowhere: the focus moves
    // from "Create KOB" to Cancel for the build, and back afterwards.
    const HWND focus = GetFocus();
    if (building) {
        EnableWindow(cancel, TRUE);
        if (focus == createKob) SendMessageW(dialog_, WM_NEXTDLGCTL, WPARAM(cancel), TRUE);
        EnableWindow(createKob, FALSE);
        SendDlgItemMessageW(dialog_, IDC_BUILD_PROGRESS, PBM_SETPOS, 0, 0);
        SetDlgItemTextW(dialog_, IDC_BUILD_STATUS, L"Listing files...");
    } else {
        EnableWindow(createKob, TRUE);
        if (focus == cancel) SendMessageW(dialog_, WM_NEXTDLGCTL, WPARAM(createKob), TRUE);
        EnableWindow(cancel, FALSE);
        SendDlgItemMessageW(dialog_, IDC_BUILD_PROGRESS, PBM_SETPOS, 0, 0);
        SetDlgItemTextW(dialog_, IDC_BUILD_STATUS, L"");
    }
}

void BuilderDialog::showProgress() {
    const std::optional<kob::BuildProgress> progress = build_->takeProgress();
    if (!progress || !build_->running()) return;
    SendDlgItemMessageW(dialog_, IDC_BUILD_PROGRESS, PBM_SETPOS,
                        static_cast<WPARAM>(progressThousandths(*progress)), 0);
    std::string line = progressCountsText(*progress);
    if (!progress->currentPath.empty()) line += ": " + progress->currentPath;
    // The label shortens the path in its middle when the line is wider than the dialog.
    SetDlgItemTextW(dialog_, IDC_BUILD_STATUS, widen(line).c_str());
}

void BuilderDialog::buildFinished() {
    // A build stopped by closing the dialog has been waited for already; its message is stale.
    if (!build_->running()) return;
    const kob::BuildReport report = build_->finish();
    setBuilding(false);
    if (request_) showStatus(dialog_, statusForBuild(*request_, report));
    request_.reset();
}

void BuilderDialog::browseSourceFolder() {
    if (auto folder = browseForFolder(dialog_, fieldText(IDC_SOURCE_FOLDER))) {
        setFieldText(IDC_SOURCE_FOLDER, *folder);
    }
}

void BuilderDialog::browseArchiveFile() {
    if (auto file = browseForArchive(dialog_, fieldText(IDC_ARCHIVE_FILE))) {
        setFieldText(IDC_ARCHIVE_FILE, *file);
    }
}

void BuilderDialog::dropFiles(HDROP drop) {
    // The first folder among the dropped items becomes the source folder; files are ignored.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        const UINT length = DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size()));
        path.resize(length);
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            setFieldText(IDC_SOURCE_FOLDER, path);
            break;
        }
    }
    DragFinish(drop);
}

}  // namespace kob::ui::win32
