// The builder dialog's template: its caption, size and controls, placed in dialog units.
#pragma once

#include <QRect>
#include <QSize>

#include <array>

namespace kob::ui {

enum class ControlKind { pushButton, edit, label };

struct TemplateControl {
    const char* objectName;
    ControlKind kind;
    const char* text;
    QRect units;  // x, y, width, height in dialog units
};

inline constexpr const char* kCaption = "KOBCreator";
inline constexpr QSize kDialogUnitsSize{322, 154};

// Object names of the controls that the dialog's code addresses.
namespace control {
inline constexpr const char* createKob = "createKob";
inline constexpr const char* close = "close";
inline constexpr const char* sourceFolder = "sourceFolder";
inline constexpr const char* archiveFile = "archiveFile";
inline constexpr const char* namePrefix = "namePrefix";
inline constexpr const char* methodString = "methodString";
inline constexpr const char* version = "version";
inline constexpr const char* browseSourceFolder = "browseSourceFolder";
inline constexpr const char* browseArchiveFile = "browseArchiveFile";
inline constexpr const char* buildProgress = "buildProgress";
inline constexpr const char* buildStatus = "buildStatus";
inline constexpr const char* cancelBuild = "cancelBuild";
}  // namespace control

// The twelve controls in template order, which is also their tab order. The source folder and
// archive fields end where the "Create KOB" column begins, leaving room for their Browse
// buttons; everything else sits where the template puts it.
inline constexpr std::array<TemplateControl, 12> kTemplateControls{{
    {control::createKob, ControlKind::pushButton, "Create KOB", QRect(265, 133, 50, 14)},
    {control::close, ControlKind::pushButton, "Close", QRect(204, 133, 50, 14)},
    {control::sourceFolder, ControlKind::edit, "", QRect(7, 16, 254, 14)},
    {control::archiveFile, ControlKind::edit, "", QRect(7, 45, 254, 14)},
    {control::namePrefix, ControlKind::edit, "", QRect(7, 74, 221, 14)},
    {"arhKeyLabel", ControlKind::label, "Arh Key:", QRect(7, 104, 29, 8)},
    {control::methodString, ControlKind::edit, "", QRect(39, 101, 101, 14)},
    {"namePrefixLabel", ControlKind::label, "Initial KOB folder:", QRect(7, 64, 56, 8)},
    {"archiveFileLabel", ControlKind::label, "Result KOB file:", QRect(7, 35, 49, 8)},
    {"sourceFolderLabel", ControlKind::label,
     "Source folder for KOB file creation:", QRect(7, 7, 111, 8)},
    {"versionLabel", ControlKind::label, "KOB version 1.", QRect(7, 124, 47, 8)},
    {control::version, ControlKind::edit, "", QRect(54, 121, 16, 14)},
}};

// Controls beyond the template: a Browse button beside each path field, and the progress
// display of a running build in the free space right of the method field and above the
// bottom buttons.
inline constexpr QRect kBrowseSourceFolderUnits(265, 16, 50, 14);
inline constexpr QRect kBrowseArchiveFileUnits(265, 45, 50, 14);
inline constexpr QRect kBuildProgressUnits(148, 101, 112, 14);
inline constexpr QRect kCancelBuildUnits(265, 101, 50, 14);
inline constexpr QRect kBuildStatusUnits(78, 122, 237, 9);

}  // namespace kob::ui
