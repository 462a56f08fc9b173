# CPack: Debian packages on Linux, one per install component (kob: the command line, its man
# page and completions; kobcreator: the dialog with its desktop entry, icon and MIME type;
# kob-dev: the library for other programs), and on Windows one zip with kob.exe,
# kobcreator.exe and a README. tools/package.sh builds them.
set(CPACK_PACKAGE_NAME kob)
set(CPACK_PACKAGE_VENDOR "The kob developers")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: the first line of each description is its synopsis.
set(CPACK_PACKAGE_HOMEPAGE_URL "")
set(KOB_PACKAGE_MAINTAINER "The kob developers <kob@localhost>"
    CACHE STRING "The Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT ${KOB_PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

set(CPACK_COMPONENTS_ALL kob)
if(TARGET kobcreator)
    list(APPEND CPACK_COMPONENTS_ALL kobcreator)
endif()

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_PACKAGE_FILE_NAME kob-${PROJECT_VERSION}-windows-x64)
    set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
else()
    list(APPEND CPACK_COMPONENTS_ALL dev)
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    # The libraries each program links (libc, libstdc++, Qt 6 for the dialog), found by
    # dpkg-shlibdeps.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

    set(CPACK_DEBIAN_KOB_PACKAGE_NAME kob)
    set(CPACK_COMPONENT_KOB_DESCRIPTION
        "Pack a folder tree of game data into a .kob archive, and read it back\n"
        "The kob command packs a folder into a .kob archive and lists, extracts and verifies\n"
        "archives of every version of the format. Man page kob(1), bash and zsh completion.")
    set(CPACK_DEBIAN_KOBCREATOR_PACKAGE_NAME kobcreator)
    set(CPACK_COMPONENT_KOBCREATOR_DESCRIPTION
        "Dialog that packs a folder tree of game data into a .kob archive\n"
        "kobcreator runs the same build as kob pack from a Qt 6 dialog. With its desktop\n"
        "entry, icon, and the MIME type application/x-kob for .kob files.")
    set(CPACK_DEBIAN_DEV_PACKAGE_NAME kob-dev)
    set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
    set(CPACK_COMPONENT_DEV_DESCRIPTION
        "Library to read and write .kob archives (C++20, static)\n"
        "The kob core library and its header <kob/kob.h>, found by CMake with\n"
        "find_package(kob) as the target kob::kob, or by pkg-config as kob.")
endif()
string(REPLACE ";" "" CPACK_COMPONENT_KOB_DESCRIPTION "${CPACK_COMPONENT_KOB_DESCRIPTION}")
string(REPLACE ";" "" CPACK_COMPONENT_KOBCREATOR_DESCRIPTION
       "${CPACK_COMPONENT_KOBCREATOR_DESCRIPTION}")
string(REPLACE ";" "" CPACK_COMPONENT_DEV_DESCRIPTION "${CPACK_COMPONENT_DEV_DESCRIPTION}")

include(CPack)
