// kobcreator.exe: shows the builder dialog, with its defaults beside the program, and exits
// with status 0 once it is closed, whatever happened in it.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "ui/win32/builder_dialog.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // The progress bar's class, and COM for the folder and file pickers.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    kob::ui::win32::BuilderDialog::run(instance);
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}
