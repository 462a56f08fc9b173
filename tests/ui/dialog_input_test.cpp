// The dialog's keys, field filters, version rule, the request it hands to the build, and
// folder drops. The build itself is replaced by one that only records the request.
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "dialog_harness.h"

namespace kob::ui::test {

// Drives the dialog through DialogHarness as a user would, with keys, pasted text, clicks, a close
// request and drop events, then compares the recorded requests, the messages and the field texts.
// A function ending in _data fills a table, and Qt Test runs the function of the same name without
// the suffix once per row, on a fresh harness. Tests that build call recordRequestsOnly first, so
// their order is harness, recording, action, checks. A failed QVERIFY or QCOMPARE returns from the
// test at once, so later checks may rely on earlier ones.
enum class CloseBy { escapeInField, closeButton, closeBox };

}  // namespace kob::ui::test

// Lets the test tables hold a CloseBy. The macro specialises a Qt template, so it must stand at
// global scope, after the enum and before the test that uses it; hence the namespace closes and
// reopens.
Q_DECLARE_METATYPE(kob::ui::test::CloseBy)

namespace kob::ui::test {

class DialogInputTest : public QObject {
    Q_OBJECT

  private slots:
    void enterInAnyFieldStartsABuild_data() {
        QTest::addColumn<QByteArray>("field");
        for (const char* name : {control::sourceFolder, control::archiveFile, control::namePrefix,
                                 control::methodString, control::version}) {
            QTest::newRow(name) << QByteArray(name);
        }
    }
    void enterInAnyFieldStartsABuild() {
        QFETCH(QByteArray, field);
        DialogHarness h;
        h.recordRequestsOnly();
        QTest::keyClick(h.field(field.constData()), Qt::Key_Return);
        QVERIFY(h.waitUntilIdle());
        // Exactly one: a Return handled both by the field and by the default button would count
        // two.
        QCOMPARE(h.requests().size(), 1u);
        QCOMPARE(h.messages().size(), 1u);
        QCOMPARE(h.messages()[0].text, QStringLiteral("KOB has been created!"));
        QCOMPARE(h.messages()[0].title, QStringLiteral("KOBCreater Status:"));
        QVERIFY(h.dialog().isVisible());
    }

    void closingEndsTheDialog_data() {
        QTest::addColumn<CloseBy>("closeBy");
        QTest::newRow("Escape in a field") << CloseBy::escapeInField;
        QTest::newRow("Close") << CloseBy::closeButton;
        QTest::newRow("close box") << CloseBy::closeBox;
    }
    void closingEndsTheDialog() {
        QFETCH(CloseBy, closeBy);
        DialogHarness h;
        h.recordRequestsOnly();
        // The spy counts only signals sent after it is made, so it has to come before the closing
        // action.
        QSignalSpy finished(&h.dialog(), &QDialog::finished);
        switch (closeBy) {
            case CloseBy::escapeInField:
                QTest::keyClick(h.field(control::methodString), Qt::Key_Escape);
                break;
            case CloseBy::closeButton:
                QTest::mouseClick(h.button(control::close), Qt::LeftButton);
                break;
            case CloseBy::closeBox:
                h.dialog().close();
                break;
        }
        // Checked without running an event loop: the dialog must finish at once, and once only.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!h.dialog().isVisible());
        QVERIFY(h.requests().empty());
        QVERIFY(h.messages().empty());
    }

    void typingKeepsOnlyWhatAFieldTakes_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("method string drops letters")
            << QByteArray(control::methodString) << "a1b2 c0"
            << "120";
        QTest::newRow("prefix takes letters") << QByteArray(control::namePrefix) << "pak/Main"
                                              << "pak/Main";
        QTest::newRow("version takes any text") << QByteArray(control::version) << "3x"
                                                << "3x";
    }
    void typingKeepsOnlyWhatAFieldTakes() {
        QFETCH(QByteArray, field);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        DialogHarness h;
        QLineEdit* edit = h.field(field.constData());
        // The method string opens as 1; left in place, it would turn the expected 120 into 1120.
        edit->clear();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), expected);
    }

    void pastingIntoTheMethodStringTakesDigitsOnly_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("expected");
        QTest::newRow("digits") << "210"
                                << "1210";
        // A paste holding a letter is refused whole: the 1 stays, where filtering character by
        // character would give 121.
        QTest::newRow("letters among digits") << "2a1"
                                              << "1";
    }
    void pastingIntoTheMethodStringTakesDigitsOnly() {
        QFETCH(QString, clipboard);
        QFETCH(QString, expected);
        DialogHarness h;
        QLineEdit* edit = h.field(control::methodString);
        QApplication::clipboard()->setText(clipboard);
        // Puts the cursor at the end with nothing selected, so the paste adds to the default: 1
        // and 210 make 1210.
        edit->end(false);
        edit->paste();
        QCOMPARE(edit->text(), expected);
    }

    void versionFieldChoosesTheVersion_data() {
        QTest::addColumn<QStringList>("texts");  // one build per text, in one run
        QTest::addColumn<QList<int>>("versions");
        QTest::newRow("3") << QStringList{"3"} << QList<int>{3};
        QTest::newRow("2") << QStringList{"2"} << QList<int>{2};
        QTest::newRow("1") << QStringList{"1"} << QList<int>{1};
        QTest::newRow("3x: first character counts") << QStringList{"3x"} << QList<int>{3};
        QTest::newRow("12: first character counts") << QStringList{"12"} << QList<int>{1};
        // No valid digit and no earlier build: the version falls back to 2, even though the field
        // opens showing 3.
        QTest::newRow("7 before any build") << QStringList{"7"} << QList<int>{2};
        QTest::newRow("empty before any build") << QStringList{""} << QList<int>{2};
        QTest::newRow("7 after 1") << QStringList{"1", "7"} << QList<int>{1, 1};
        QTest::newRow("empty after 3") << QStringList{"3", ""} << QList<int>{3, 3};
        // The space in front of 3 is the first character, so version 1 stays; the plain 3 changes
        // it, and x keeps 3.
        QTest::newRow("sticky until a digit")
            << QStringList{"1", " 3", "3", "x"} << QList<int>{1, 1, 3, 3};
    }
    void versionFieldChoosesTheVersion() {
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, versions);
        DialogHarness h;
        h.recordRequestsOnly();
        // One harness serves the whole row, since the version chosen by one build has to carry
        // over to the next.
        for (const QString& text : texts) {
            h.field(control::version)->setText(text);
            QVERIFY(h.build());
        }
        QList<int> built;
        for (const kob::BuildRequest& request : h.requests()) built << request.version.number();
        QCOMPARE(built, versions);
    }

    void buildTakesTheFieldsWholeAndLeavesThem() {
        DialogHarness h;
        h.recordRequestsOnly();
        // Longer than the 259 characters a fixed buffer would keep, and not ASCII.
        const QString source = QStringLiteral("/tmp/donn\u00e9es/") + QString(300, u's');
        // The source has 13 + 300 = 313 characters but 314 UTF-8 bytes, as the accented letter
        // takes two; the archive has 5 + 280 + 4 = 289.
        const QString archive = QStringLiteral("/tmp/") + QString(280, u'a') + ".kob";
        // An empty prefix and method string must arrive empty, not turned into the defaults DATA
        // and 1.
        h.setFields(source, archive, "", "", "1");
        QVERIFY(h.build());
        h.setFields("/srv/DATA", "/srv/out.kob", "pak/main", "21", "3");
        QVERIFY(h.build());

        QCOMPARE(h.requests().size(), 2u);
        const kob::BuildRequest& first = h.requests()[0];
        QCOMPARE(first.sourceFolder, source.toUtf8().toStdString());
        QCOMPARE(first.archivePath, archive.toUtf8().toStdString());
        QCOMPARE(first.namePrefix, std::string());
        QCOMPARE(first.methodString, std::string());
        QCOMPARE(first.version.number(), 1);
        QCOMPARE(first.jobs, 0u);
        const kob::BuildRequest& second = h.requests()[1];
        QCOMPARE(second.sourceFolder, std::string("/srv/DATA"));
        QCOMPARE(second.archivePath, std::string("/srv/out.kob"));
        QCOMPARE(second.namePrefix, std::string("pak/main"));
        QCOMPARE(second.methodString, std::string("21"));
        QCOMPARE(second.version.number(), 3);

        QCOMPARE(h.field(control::sourceFolder)->text(), QStringLiteral("/srv/DATA"));
        QCOMPARE(h.field(control::namePrefix)->text(), QStringLiteral("pak/main"));
        QCOMPARE(h.field(control::version)->text(), QStringLiteral("3"));
    }

    void droppingAFolderFillsTheSourceField_data() {
        QTest::addColumn<QByteArray>("target");  // object name; empty for the dialog itself
        QTest::addColumn<bool>("folder");
        QTest::newRow("folder onto the dialog") << QByteArray() << true;
        QTest::newRow("folder onto the archive field") << QByteArray(control::archiveFile) << true;
        QTest::newRow("file onto the dialog") << QByteArray() << false;
    }
    void droppingAFolderFillsTheSourceField() {
        QFETCH(QByteArray, target);
        QFETCH(bool, folder);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath("a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString dropped = folder ? dir.path() : file.fileName();

        DialogHarness h;
        const QString archiveBefore = h.field(control::archiveFile)->text();
        // The cast gives both branches one type; a dialog pointer and a line edit pointer have no
        // common one.
        QWidget* widget =
            target.isEmpty() ? static_cast<QWidget*>(&h.dialog()) : h.field(target.constData());
        // The events keep only a pointer to this, so it has to outlive both.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dropped)});
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &enter);
        QCOMPARE(enter.isAccepted(), folder);
        // Qt sends a drop only where the drag was accepted, so the refused file gets none.
        if (folder) {
            QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &drop);
            QVERIFY(drop.isAccepted());
        }
        QCOMPARE(h.field(control::sourceFolder)->text(),
                 folder ? dir.path() : kProgramFolder + "/DATA");
        // A line edit takes dropped text by itself, so this shows that the archive field did not
        // keep the path.
        QCOMPARE(h.field(control::archiveFile)->text(), archiveBefore);
    }
};

}  // namespace kob::ui::test

// Makes main with a QApplication. The .moc include must follow the class, since Q_OBJECT is used
// in a source file.
QTEST_MAIN(kob::ui::test::DialogInputTest)
#include "dialog_input_test.moc"
