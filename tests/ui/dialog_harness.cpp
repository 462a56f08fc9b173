// The dialog harness.
#include "dialog_harness.h"

#include <QTest>

namespace kob::ui::test {

DialogHarness::DialogHarness(const QString& programFolder)
    : dialog_(std::make_unique<BuilderDialog>(programFolder)),
      requests_(std::make_shared<std::vector<kob::BuildRequest>>()),
      messages_(std::make_shared<std::vector<StatusMessage>>()) {
    // The callback holds its own share of the list. The dialog is declared first and so destroyed
    // last, after the harness has let go of its pointers, and may still call this.
    dialog_->setMessagePresenter([messages = messages_](QWidget*, const StatusMessage& message) {
        messages->push_back(message);
    });
    dialog_->show();
}

QLineEdit* DialogHarness::field(const char* objectName) const {
    auto* edit = dialog_->findChild<QLineEdit*>(QString::fromLatin1(objectName));
    // A misspelt name ends the whole test program with that name, rather than a null pointer
    // failing somewhere later.
    if (edit == nullptr) qFatal("no field %s", objectName);
    return edit;
}

QPushButton* DialogHarness::button(const char* objectName) const {
    auto* push = dialog_->findChild<QPushButton*>(QString::fromLatin1(objectName));
    if (push == nullptr) qFatal("no button %s", objectName);
    return push;
}

void DialogHarness::recordRequestsOnly() {
    // The build runs on its own thread; the requests are read only after it has ended.
    dialog_->setBuildFunction(
        [requests = requests_](const kob::BuildRequest& request, const kob::BuildHooks&) {
            requests->push_back(request);
            kob::BuildReport report;
            // Only this is set, so the dialog reports success although no archive is written.
            report.written = true;
            return report;
        });
}

void DialogHarness::setFields(const QString& sourceFolder, const QString& archiveFile,
                              const QString& namePrefix, const QString& methodString,
                              const QString& versionText) {
    field(control::sourceFolder)->setText(sourceFolder);
    field(control::archiveFile)->setText(archiveFile);
    field(control::namePrefix)->setText(namePrefix);
    field(control::methodString)->setText(methodString);
    field(control::version)->setText(versionText);
}

bool DialogHarness::build() {
    const std::size_t before = messages_->size();
    QTest::mouseClick(button(control::createKob), Qt::LeftButton);
    // Both conditions are needed: a message from an earlier build must not count, so a second
    // build waits for the list to grow from 1 to 2. Waiting runs the event loop, which lets the
    // dialog take in what the build thread sends.
    return QTest::qWaitFor([&] { return !dialog_->isBuilding() && messages_->size() > before; },
                           60000);
}

// Unlike build(), this does not wait for a message, so it also suits builds that end without one.
bool DialogHarness::waitUntilIdle(int timeoutMs) {
    return QTest::qWaitFor([&] { return !dialog_->isBuilding(); }, timeoutMs);
}

}  // namespace kob::ui::test
