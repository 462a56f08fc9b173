// kobcreator.exe: answers --help and --version, or shows the builder dialog, with its defaults
// beside the program, and exits with status 0 once it is closed, whatever happened in it.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/text/command_line.h"
#include "ui/win32/builder_dialog.h"
#include "ui/win32/wide_text.h"

namespace {

// A program of the window subsystem has no console of its own: the answer goes to the standard
// stream it was given when that is redirected (a file, a pipe), and to a message box otherwise.
void show(const kob::ui::CommandLineAnswer& answer) {
    const HANDLE stream =
        GetStdHandle(answer.toStandardError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (stream != nullptr && stream != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        if (WriteFile(stream, answer.text.data(), static_cast<DWORD>(answer.text.size()), &written,
                      nullptr) &&
            written == answer.text.size())
            return;
    }
    MessageBoxW(nullptr, kob::ui::win32::widen(answer.text).c_str(), L"KOBCreator",
                MB_OK | (answer.exitStatus == 0 ? MB_ICONINFORMATION : MB_ICONERROR));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        std::vector<std::string> texts;
        for (int i = 1; i < argc; ++i) texts.push_back(kob::ui::win32::narrow(argv[i]));
        LocalFree(argv);
        const std::vector<std::string_view> args(texts.begin(), texts.end());
        if (const auto answer = kob::ui::answerCommandLine(args)) {
            show(*answer);
            return answer->exitStatus;
        }
    }
    // The progress bar's class, and COM for the folder and file pickers.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    kob::ui::win32::BuilderDialog::run(instance);
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}
