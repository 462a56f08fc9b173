// Reading a folder out of drag-and-drop data.
#include "ui/folder_drop.h"

#include <QFileInfo>
#include <QUrl>

namespace kob::ui {

QString droppedFolder(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir()) return path;
    }
    return {};
}

}  // namespace kob::ui
