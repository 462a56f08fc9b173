// The texts of the dialog's five fields, and their defaults beside the program.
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

}  // namespace kob::ui
