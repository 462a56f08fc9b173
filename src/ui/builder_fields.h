// The texts of the dialog's five fields, their defaults, and the folder those lie in.
#pragma once

#include <QString>

namespace kob::ui {

struct BuilderFields {
    QString sourceFolder;
    QString archiveFile;
    QString namePrefix;
    QString methodString;
    QString versionText;
};

// The source folder "DATA" and the archive "gamedata.kob" in `programFolder`, the prefix
// "DATA", the method string "1" and the version "3".
BuilderFields defaultFields(const QString& programFolder);

// The folder the defaults lie in: `programFolder` when it is a folder the user may write to (a
// program unpacked beside its data), otherwise `currentFolder` (an installed program, whose
// folder is the system's).
QString defaultsFolder(const QString& programFolder, const QString& currentFolder);

}  // namespace kob::ui
