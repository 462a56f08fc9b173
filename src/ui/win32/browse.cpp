// Pickers through the common item dialogs (COM, initialised by the program's entry).
#include "ui/win32/browse.h"

#include <shobjidl.h>

namespace kob::ui::win32 {

namespace {

// Releases a COM interface when it goes out of scope.
template <typename Interface>
struct ComPtr {
    // Holds one reference. It starts null and is filled through its address by the COM calls
    // below.
    Interface* p = nullptr;
    ~ComPtr() {
        // Still null when the call that should have filled it failed.
        if (p) p->Release();
    }
    Interface* operator->() const { return p; }
};

// Starts `dialog` in `folder` when the shell knows it.
void startIn(IFileDialog* dialog, const std::wstring& folder) {
    // An empty folder, as folderOf gives for a bare file name, leaves the start to the dialog.
    if (folder.empty()) return;
    ComPtr<IShellItem> item;
    // Fails for a folder that does not exist; the dialog then opens at its own choice of place.
    if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(&item.p)))) {
        dialog->SetFolder(item.p);
    }
}

// Shows the dialog and reads the choice back as a file system path. Every failure on the way looks
// like a cancel to the caller.
std::optional<std::wstring> chosenPath(IFileDialog* dialog, HWND owner) {
    if (FAILED(dialog->Show(owner))) return std::nullopt;  // cancelled, too
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(&item.p))) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
    // The shell allocated the text, so it is copied before CoTaskMemFree gives it back.
    std::wstring result(path);
    CoTaskMemFree(path);
    return result;
}

// Both separators count: "C:\out\a.kob" and "C:/out/a.kob" lose "a.kob" and the slash before it.
std::wstring folderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The counterpart of folderOf: a path without a separator is all name, and one that ends in a
// separator has an empty name.
std::wstring nameOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::wstring> browseForFolder(HWND owner, const std::wstring& current) {
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog.p)))) {
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    // Read first, so that the new flags are added to the dialog's defaults instead of replacing
    // them.
    dialog->GetOptions(&options);
    // FOS_PICKFOLDERS makes the open dialog choose folders. FOS_FORCEFILESYSTEM keeps out items
    // without a file system path, which chosenPath could not return.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    dialog->SetTitle(L"Source folder for KOB file creation");
    startIn(dialog.p, current);
    return chosenPath(dialog.p, owner);
}

std::optional<std::wstring> browseForArchive(HWND owner, const std::wstring& current) {
    ComPtr<IFileSaveDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileSaveDialog, reinterpret_cast<void**>(&dialog.p)))) {
        return std::nullopt;
    }
    static const COMDLG_FILTERSPEC kTypes[] = {{L"KOB files (*.kob)", L"*.kob"},
                                               {L"All files (*.*)", L"*.*"}};
    // The count must match the entries of kTypes.
    dialog->SetFileTypes(2, kTypes);
    // Added by the dialog when the user types a name without an extension.
    dialog->SetDefaultExtension(L"kob");
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM);
    dialog->SetTitle(L"Result KOB file");
    // The current path is split: its folder sets where the dialog starts, its name fills the name
    // field.
    startIn(dialog.p, folderOf(current));
    if (!nameOf(current).empty()) dialog->SetFileName(nameOf(current).c_str());
    return chosenPath(dialog.p, owner);
}

}  // namespace kob::ui::win32
