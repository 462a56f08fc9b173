// The builder dialog of kobcreator.exe: the template's five fields, "Create KOB" and "Close",
// with the build run on a thread of its own and its progress shown below the fields.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "kob/kob.h"
#include "ui/win32/build_thread.h"

namespace kob::ui::win32 {

class BuilderDialog {
  public:
    // Shows the dialog from template IDD_BUILDER in `instance` and returns once it is closed.
    static void run(HINSTANCE instance);

  private:
    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(UINT message, WPARAM wParam);

    void initialise();
    void command(int id);
    void createKob();
    void close();
    void cancelBuild();
    void browseSourceFolder();
    void browseArchiveFile();
    void dropFiles(HDROP drop);
    void showProgress();
    void buildFinished();
    void setBuilding(bool building);
    kob::BuildRequest requestFromFields();
    std::wstring fieldText(int id) const;
    void setFieldText(int id, const std::wstring& text);

    HWND dialog_ = nullptr;
    std::unique_ptr<BuildThread> build_;
    std::optional<kob::BuildRequest> request_;  // of the running build
    int chosenVersion_;
};

}  // namespace kob::ui::win32
