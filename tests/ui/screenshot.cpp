// Draws the builder dialog with its defaults, under a title bar drawn by the widget style,
// into a PNG: kobcreator_screenshot OUT.png [PROGRAM_FOLDER]
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionTitleBar>

#include <cstdio>

#include "ui/builder_dialog.h"

// Takes the dialog's picture first, then draws the title bar above it on a second pixmap that is
// taller by the bar's height. QApplication is made before argc is checked, since it removes Qt's
// own options from the arguments. The exit status is 0 when the picture is saved, 1 when it cannot
// be written and 2 without an output name.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kobcreator_screenshot OUT.png [PROGRAM_FOLDER]\n");
        return 2;
    }
    kob::ui::BuilderDialog dialog(argc > 2 ? QString::fromLocal8Bit(argv[2])
                                           : QStringLiteral("/opt/kob"));
    dialog.show();
    QApplication::processEvents();
    const QPixmap client = dialog.grab();

    QStyleOptionTitleBar title;
    title.initFrom(&dialog);
    title.text = dialog.windowTitle();
    title.titleBarFlags = dialog.windowFlags();
    title.titleBarState = Qt::WindowActive;
    title.state |= QStyle::State_Active;
    title.subControls =
        QStyle::SC_TitleBarLabel | QStyle::SC_TitleBarMinButton | QStyle::SC_TitleBarCloseButton;
    // Asked after the flags are set, as a style may size the bar by them.
    const int titleHeight = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, &title, &dialog);
    title.rect = QRect(0, 0, client.width(), titleHeight);

    QPixmap picture(client.width(), client.height() + titleHeight);
    picture.fill(dialog.palette().window().color());
    QPainter painter(&picture);
    dialog.style()->drawComplexControl(QStyle::CC_TitleBar, &title, &painter, &dialog);
    painter.drawPixmap(0, titleHeight, client);
    painter.setPen(dialog.palette().dark().color());
    // drawRect paints its right and bottom edges one pixel further out; the shrunken rectangle
    // keeps them in the picture.
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    painter.end();
    return picture.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
