// The dialog as it opens: caption, controls, defaults, placement, tab order and window kind.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "dialog_harness.h"
#include "ui/builder_fields.h"
#include "ui/dialog_units.h"

namespace kob::ui::test {

namespace {

// Pins the dialog's opening state against fixed values: default texts, placement in dialog units,
// tab order and window flags. The placement test turns the rectangles of kTemplate into pixels
// with DialogUnits taken from the dialog's own font, so the expected pixels follow the font of the
// machine. dialogUnitsScaleWithTheFont checks that conversion by itself with fixed character
// sizes, and defaultsFolder is tested on real temporary folders without a dialog. A table filled
// by a _data function runs the function of the same name once per row. A label named in follows
// must stand earlier in kTemplate than the control that names it.
struct Expected {
    const char* objectName;
    const char* text;  // for buttons and labels
    QRect units;
    const char* follows = nullptr;  // the label that this control follows on its row
};

// The template's twelve controls in its order; the two path fields are narrowed to make room
// for their Browse buttons.
const Expected kTemplate[] = {
    {"createKob", "Create KOB", QRect(265, 133, 50, 14)},
    {"close", "Close", QRect(204, 133, 50, 14)},
    {"sourceFolder", nullptr, QRect(7, 16, 254, 14)},
    {"archiveFile", nullptr, QRect(7, 45, 254, 14)},
    {"namePrefix", nullptr, QRect(7, 74, 221, 14)},
    {"arhKeyLabel", "Arh Key:", QRect(7, 104, 29, 8)},
    {"methodString", nullptr, QRect(39, 101, 101, 14), "arhKeyLabel"},
    {"namePrefixLabel", "Initial KOB folder:", QRect(7, 64, 56, 8)},
    {"archiveFileLabel", "Result KOB file:", QRect(7, 35, 49, 8)},
    {"sourceFolderLabel", "Source folder for KOB file creation:", QRect(7, 7, 111, 8)},
    {"versionLabel", "KOB version 1.", QRect(7, 124, 47, 8)},
    {"version", nullptr, QRect(54, 121, 16, 14), "versionLabel"},
};

// Linear search by name. qFatal ends the program on an unknown name, so no return is needed after
// it; the reference stays valid because kTemplate is static.
const Expected& expectedFor(const char* objectName) {
    for (const Expected& e : kTemplate) {
        if (qstrcmp(e.objectName, objectName) == 0) return e;
    }
    qFatal("no template control %s", objectName);
}

QString textOf(QWidget* widget) {
    if (auto* push = qobject_cast<QPushButton*>(widget)) return push->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    return {};
}

}  // namespace

class DialogLayoutTest : public QObject {
    Q_OBJECT

  private slots:
    void fieldsStartWithTheDefaultsBesideTheProgram_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QString>("sourceFolder");
        QTest::addColumn<QString>("archiveFile");
        QTest::newRow("folder") << "/opt/tools"
                                << "/opt/tools/DATA"
                                << "/opt/tools/gamedata.kob";
        // The root already ends in a slash, so joining must not add a second: /DATA, not //DATA.
        QTest::newRow("root") << "/"
                              << "/DATA"
                              << "/gamedata.kob";
    }
    void fieldsStartWithTheDefaultsBesideTheProgram() {
        QFETCH(QString, programFolder);
        QFETCH(QString, sourceFolder);
        QFETCH(QString, archiveFile);
        DialogHarness h(programFolder);
        QCOMPARE(h.dialog().windowTitle(), QStringLiteral("KOBCreator"));
        QCOMPARE(h.field(control::sourceFolder)->text(), sourceFolder);
        QCOMPARE(h.field(control::archiveFile)->text(), archiveFile);
        QCOMPARE(h.field(control::namePrefix)->text(), QStringLiteral("DATA"));
        QCOMPARE(h.field(control::methodString)->text(), QStringLiteral("1"));
        QCOMPARE(h.field(control::version)->text(), QStringLiteral("3"));
        // The field opens with 3, yet the version held before any build is 2; it serves when the
        // field has no valid first character.
        QCOMPARE(h.dialog().chosenVersion(), 2);
        QVERIFY(h.button(control::createKob)->isDefault());
        // focusWidget tells which child holds the dialog's focus even when its window is not
        // active, as may happen in a test run.
        QCOMPARE(h.dialog().focusWidget(), h.button(control::createKob));
    }

    // An installed program's folder is the system's: its defaults come from the current folder.
    void defaultsLieInTheProgramFolderOnlyWhenItIsWritable_data() {
        // The kind decides what is put at the program path: a folder, a folder without write
        // permission, nothing, or a plain file. Where programFolderChosen is false, the current
        // folder must come back.
        QTest::addColumn<QString>("programFolderKind");
        QTest::addColumn<bool>("programFolderChosen");
        QTest::newRow("writable folder") << "writable" << true;
        QTest::newRow("read-only folder") << "read-only" << false;
        QTest::newRow("missing folder") << "missing" << false;
        QTest::newRow("a file, not a folder") << "file" << false;
    }
    void defaultsLieInTheProgramFolderOnlyWhenItIsWritable() {
        QFETCH(QString, programFolderKind);
        QFETCH(bool, programFolderChosen);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = dir.filePath(QStringLiteral("bin"));
        const QString current = dir.filePath(QStringLiteral("work"));
        if (programFolderKind == "file") {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (programFolderKind != "missing") {
            QVERIFY(QDir().mkpath(program));
        }
        if (programFolderKind == "read-only") {
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
            // Root passes permission bits by, so the folder would still be writable and the row
            // could not show the fallback. Write permission is given back first, because QSKIP
            // leaves the function at once.
            if (QFileInfo(program).isWritable()) {
                QFile::setPermissions(program,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QSKIP("this user (root) may write to any folder");
            }
        }
        const QString chosen = defaultsFolder(program, current);
        // Comes after the call, which has to see the read-only folder, and before the comparison,
        // which leaves the function on failure. On the missing folder it simply fails, and the
        // result is ignored.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(chosen, programFolderChosen ? program : current);
    }

    void controlsAreTheTemplatesInItsOrderAndPlace() {
        DialogHarness h;
        const DialogUnits units = DialogUnits::forFont(h.dialog().fontMetrics());
        QCOMPARE(h.dialog().size(), units.toPixels(QSize(322, 154)));

        // Children are created in template order, so they are listed in it too.
        QStringList templateOrder;
        // Children outside the table, such as the Browse buttons, are passed over, so they may be
        // created in between. Comparing the whole lists also finds a missing or repeated control.
        for (QObject* child : h.dialog().children()) {
            for (const Expected& e : kTemplate) {
                if (child->objectName() == QLatin1String(e.objectName)) {
                    templateOrder << child->objectName();
                }
            }
        }
        QStringList expectedOrder;
        for (const Expected& e : kTemplate) expectedOrder << QString::fromLatin1(e.objectName);
        QCOMPARE(templateOrder, expectedOrder);

        // Each control sits where the template puts it. A label too narrow for its text in this
        // font grows to the right, and the control after it on its row keeps its distance.
        for (const Expected& e : kTemplate) {
            auto* widget = h.dialog().findChild<QWidget*>(QString::fromLatin1(e.objectName));
            QVERIFY2(widget != nullptr, e.objectName);
            QVERIFY2(widget->isVisible(), e.objectName);
            const QRect place = units.toPixels(e.units);
            QCOMPARE(widget->y(), place.y());
            QCOMPARE(widget->height(), place.height());
            if (e.text != nullptr) QCOMPARE(textOf(widget), QString::fromLatin1(e.text));
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                QCOMPARE(widget->x(), place.x());
                QVERIFY(widget->width() >= place.width());
                QVERIFY2(widget->width() >= label->sizeHint().width(), e.objectName);
            } else if (e.follows != nullptr) {
                QCOMPARE(widget->width(), place.width());
                const QRect labelPlace = units.toPixels(expectedFor(e.follows).units);
                // The label stands earlier in kTemplate, so its null check has already passed.
                const QWidget* leader = h.dialog().findChild<QWidget*>(e.follows);
                // right() is the last pixel inside, one less than x + width, but it is used on
                // both sides, so the difference cancels. With characters 8 wide, arhKeyLabel spans
                // pixels 14 to 71 and methodString starts at 78, a distance of 7; a label grown to
                // end at 83 must push the field to 90.
                QCOMPARE(widget->x() - leader->geometry().right(), place.x() - labelPlace.right());
            } else {
                QCOMPARE(widget->geometry(), place);
            }
        }
    }

    void addedControlsSitBesideTheTemplatesWithoutOverlap() {
        DialogHarness h;
        auto rect = [&](const char* name) {
            return h.dialog().findChild<QWidget*>(QString::fromLatin1(name))->geometry();
        };
        for (auto [field, browse] : {std::pair{control::sourceFolder, control::browseSourceFolder},
                                     std::pair{control::archiveFile, control::browseArchiveFile}}) {
            QCOMPARE(h.button(browse)->text(), QStringLiteral("Browse..."));
            QCOMPARE(rect(browse).top(), rect(field).top());
            QVERIFY(rect(browse).left() > rect(field).right());
        }

        // Every control, the progress display included, lies inside the dialog and apart from
        // every other one; neighbours that the template makes touch may share a rounded pixel.
        const QRect inside(QPoint(0, 0), h.dialog().size());
        // Direct children only: a deeper widget's geometry is relative to its own parent and could
        // not be compared here. Hidden controls are found too and must keep their place free.
        const QList<QWidget*> controls =
            h.dialog().findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        // Twelve from the template, two Browse buttons and at least three more; without this, a
        // failed search would let the loops pass on nothing.
        QVERIFY(controls.size() >= 17);
        for (QWidget* a : controls) {
            QVERIFY2(inside.contains(a->geometry()), qPrintable(a->objectName()));
            for (QWidget* b : controls) {
                if (a == b) continue;
                QVERIFY2(!a->geometry().adjusted(0, 0, -1, -1).intersects(b->geometry()),
                         qPrintable(a->objectName() + u' ' + b->objectName()));
            }
        }
    }

    void tabOrderFollowsTheTemplate() {
        DialogHarness h;
        QStringList order;
        QWidget* start = h.button(control::createKob);
        QWidget* w = start;
        // The focus chain is a ring, so the walk ends when it is back at the start; a do loop is
        // needed because it also begins there. Labels and hidden controls are in the ring and are
        // filtered out.
        do {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&h.dialog())) {
                order << w->objectName();
            }
            w = w->nextInFocusChain();
        } while (w != start);
        QCOMPARE(order, (QStringList{"createKob", "close", "sourceFolder", "browseSourceFolder",
                                     "archiveFile", "browseArchiveFile", "namePrefix",
                                     "methodString", "version"}));
    }

    void windowIsFixedWithCloseAndMinimiseButNoMaximise() {
        DialogHarness h;
        QCOMPARE(h.dialog().minimumSize(), h.dialog().maximumSize());
        const Qt::WindowFlags flags = h.dialog().windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    }

    // In the first row 265 * 6 / 4 = 397.5 becomes 398, 133 * 13 / 8 = 216.125 becomes 216, and 14
    // * 13 / 8 = 22.75 becomes 23.
    void dialogUnitsScaleWithTheFont_data() {
        QTest::addColumn<int>("charWidth");
        QTest::addColumn<int>("charHeight");
        QTest::addColumn<QRect>("units");
        QTest::addColumn<QRect>("pixels");
        // A quarter of the character width across, an eighth of its height down, rounded.
        QTest::newRow("6x13") << 6 << 13 << QRect(265, 133, 50, 14) << QRect(398, 216, 75, 23);
        QTest::newRow("7x15") << 7 << 15 << QRect(7, 16, 308, 14) << QRect(12, 30, 539, 26);
        QTest::newRow("8x16") << 8 << 16 << QRect(54, 121, 16, 14) << QRect(108, 242, 32, 28);
    }
    void dialogUnitsScaleWithTheFont() {
        QFETCH(int, charWidth);
        QFETCH(int, charHeight);
        QFETCH(QRect, units);
        QFETCH(QRect, pixels);
        QCOMPARE(DialogUnits(charWidth, charHeight).toPixels(units), pixels);
    }
};

}  // namespace kob::ui::test

QTEST_MAIN(kob::ui::test::DialogLayoutTest)
#include "dialog_layout_test.moc"
