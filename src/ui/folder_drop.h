// Which folder, if any, a drag carries.
#pragma once

#include <QMimeData>
#include <QString>

namespace kob::ui {

// The first local URL in `mime` that names an existing folder, or the empty text.
QString droppedFolder(const QMimeData* mime);

}  // namespace kob::ui
