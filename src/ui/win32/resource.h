// Resource and control ids of kobcreator.exe, shared by the resource script and the code.
#pragma once

#define IDD_BUILDER 101

// The template's fields, with the ids its users know.
#define IDC_SOURCE_FOLDER 1001
#define IDC_ARCHIVE_FILE 1002
#define IDC_NAME_PREFIX 1005
#define IDC_METHOD_STRING 1006
#define IDC_VERSION 1010

// Controls beyond the template: browsing for the two paths, and a running build's progress.
#define IDC_BROWSE_SOURCE 1011
#define IDC_BROWSE_ARCHIVE 1012
#define IDC_BUILD_PROGRESS 1013
#define IDC_BUILD_STATUS 1014
#define IDC_CANCEL_BUILD 1015

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
