// kobcreator: opens the builder dialog with its defaults beside the program and exits with
// status 0 once it is closed.
#include <QApplication>

#include "ui/builder_dialog.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kob::ui::BuilderDialog dialog(QCoreApplication::applicationDirPath());
    dialog.exec();
    return 0;
}
