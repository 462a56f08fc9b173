// Shows a StatusMessage in a message box that does not block the caller.
#pragma once

#include <QWidget>

#include "ui/status_message.h"

namespace kob::ui {

// Opens a window-modal box above `owner` with a single OK button and returns at once; the box
// deletes itself when dismissed.
void showStatusMessage(QWidget* owner, const StatusMessage& message);

}  // namespace kob::ui
