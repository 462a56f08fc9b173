// The message box for the end of a build.
#include "ui/status_message_box.h"

#include <QMessageBox>

namespace kob::ui {

namespace {

// Builds a box on the heap, with its icon taken from the message's kind, and opens it without
// waiting for an answer.
QMessageBox::Icon iconFor(StatusMessage::Kind kind) {
    switch (kind) {
        case StatusMessage::Kind::information:
            return QMessageBox::Information;
        case StatusMessage::Kind::warning:
            return QMessageBox::Warning;
        case StatusMessage::Kind::critical:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void showStatusMessage(QWidget* owner, const StatusMessage& message) {
    auto* box =
        new QMessageBox(iconFor(message.kind), message.title, message.text, QMessageBox::Ok, owner);
    // open() returns while the box is still showing, so closing it has to be what frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setInformativeText(message.informativeText);
    // Qt offers its details button only for a non-empty text.
    box->setDetailedText(message.detailedText);
    box->open();
}

}  // namespace kob::ui
