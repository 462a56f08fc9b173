// Default field texts.
#include "ui/builder_fields.h"

#include <QFileInfo>

namespace kob::ui {

namespace {

// Joins default names to a folder without doubling the slash, "C:/" giving "C:/DATA" and an empty
// folder plain "DATA", and chooses which folder to use.
QString inFolder(const QString& folder, const QString& name) {
    if (folder.isEmpty() || folder.endsWith(u'/')) return folder + name;
    return folder + u'/' + name;
}

}  // namespace

BuilderFields defaultFields(const QString& programFolder) {
    // Values are matched by position, so their order must follow the members of BuilderFields.
    return BuilderFields{
        inFolder(programFolder, QStringLiteral("DATA")),
        inFolder(programFolder, QStringLiteral("gamedata.kob")),
        QStringLiteral("DATA"),
        QStringLiteral("1"),
        QStringLiteral("3"),
    };
}

QString defaultsFolder(const QString& programFolder, const QString& currentFolder) {
    const QFileInfo folder(programFolder);
    return folder.isDir() && folder.isWritable() ? programFolder : currentFolder;
}

}  // namespace kob::ui
