// kobcreator: answers --help and --version, or opens the builder dialog with its defaults beside
// the program (in the current folder when the program's folder is not writable) and exits with
// status 0 once it is closed.
#include <QApplication>
#include <QDir>

#include <cstdio>
#include <string_view>
#include <vector>

#include "kob/kob.h"
#include "ui/builder_dialog.h"
#include "ui/builder_fields.h"
#include "ui/text/command_line.h"

int main(int argc, char** argv) {
    // First, before any thread: a write past the file-size limit then fails the build, which
    // says so, instead of ending the program by its signal without a word.
    kob::prepareProcess();
    // Before QApplication, which would need a display and take options of its own.
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto answer = kob::ui::answerCommandLine(args)) {
        std::fputs(answer->text.c_str(), answer->toStandardError ? stderr : stdout);
        return std::fflush(stdout) == 0 ? answer->exitStatus : 2;
    }
    // Before QApplication starts threads, while the table of handles may grow without a wait.
    kob::platform::reserveHandles(kob::handlesForBuild(0));
    // Before any thread too. A stop signal (SIGTERM at logout, Ctrl-C in the terminal that
    // started the program) still ends it by that signal, but first takes away the temporary
    // file of a build under way: where the system makes no unnamed files, a hidden file beside
    // the archive that nobody would remove.
    const kob::StopOnSignals stopSignals([] {
        for (const kob::AbandonedOutput& output : kob::abandonPendingOutputs()) {
            kob::writeToStandardError(
                "kobcreator: stopped; archive " + kob::quotePath(output.shownPath) +
                (output.replacing ? " is unchanged\n" : " was not created\n"));
        }
    });
    QApplication app(argc, argv);
    // Wayland matches the window to kobcreator.desktop, and so shows its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kobcreator"));
    kob::ui::BuilderDialog dialog(
        kob::ui::defaultsFolder(QCoreApplication::applicationDirPath(), QDir::currentPath()));
    dialog.exec();
    return 0;
}
