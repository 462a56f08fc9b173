// The builder dialog: five fields, "Create KOB" and "Close", with the build run in the
// background and its progress shown in the dialog.
#pragma once

#include <QDialog>

#include <functional>

#include "kob/kob.h"
#include "ui/build_runner.h"
#include "ui/status_message.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kob::ui {

class BuilderDialog : public QDialog {
    Q_OBJECT

  public:
    using MessagePresenter = std::function<void(QWidget* owner, const StatusMessage& message)>;

    // `programFolder` is the folder of the program's own file; the defaults lie beside it.
    explicit BuilderDialog(const QString& programFolder, QWidget* parent = nullptr);
    ~BuilderDialog() override;

    // Where the end-of-build message goes; a non-blocking message box unless replaced.
    void setMessagePresenter(MessagePresenter presenter);
    // The build to run; the core's build unless replaced.
    void setBuildFunction(BuildRunner::BuildFunction build);

    bool isBuilding() const noexcept { return runner_.isRunning(); }
    // The version the next build uses when the version field names none.
    int chosenVersion() const noexcept { return chosenVersion_; }

    // Ends the dialog; a running build is cancelled first and waited for.
    void done(int result) override;

  signals:
    void buildStarted();
    // After the end-of-build message has been handed to the presenter.
    void buildFinished();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void createWidgets();
    void setDefaults(const QString& programFolder);
    void createKob();
    void cancelBuild();
    void browseSourceFolder();
    void browseArchiveFile();
    void showProgress(const kob::BuildProgress& progress);
    void buildEnded(const kob::BuildRequest& request, const kob::BuildReport& report);
    void setBuilding(bool building);
    kob::BuildRequest requestFromFields();
    bool acceptFolderDrag(QEvent* event);

    QPushButton* createKob_ = nullptr;
    QPushButton* close_ = nullptr;
    QLineEdit* sourceFolder_ = nullptr;
    QLineEdit* archiveFile_ = nullptr;
    QLineEdit* namePrefix_ = nullptr;
    QLineEdit* methodString_ = nullptr;
    QLineEdit* version_ = nullptr;
    QPushButton* browseSourceFolder_ = nullptr;
    QPushButton* browseArchiveFile_ = nullptr;
    QProgressBar* buildProgress_ = nullptr;
    QLabel* buildStatus_ = nullptr;
    QPushButton* cancelBuild_ = nullptr;

    BuildRunner runner_;
    MessagePresenter presenter_;
    int chosenVersion_;
    bool closing_ = false;
};

}  // namespace kob::ui
