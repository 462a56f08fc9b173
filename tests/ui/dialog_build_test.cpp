// Real builds through the dialog: the archive it writes, what it says afterwards, and a
// build cancelled halfway.
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTest>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <thread>

#include "dialog_harness.h"
#include "support/temp_dir.h"

namespace kob::ui::test {

namespace {

namespace fs = std::filesystem;
using kob::test::bytesOf;
using kob::test::readFile;
using kob::test::TempDir;
using kob::test::writeFile;

// Goes through the path's narrow string, which QString::fromStdString reads as UTF-8. Expected
// texts are built with it too, so they match the paths typed into the fields.
QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// A small game data folder that exercises every method: text, runs, a shader, XML, an empty
// file, and nesting.
void writeGameData(const fs::path& root) {
    // Five files in all, the empty one included. archiveEqualsKobPack expects "5 entries" in the
    // success message, so a file added here changes that text as well.
    writeFile(root / "readme.txt", "hello hello hello");
    writeFile(root / "maps/level.bin", std::vector<std::uint8_t>(3000, 7));
    writeFile(root / "shaders/fx.vert", "void main() { gl_Position = vec4(0.0); }\n");
    writeFile(root / "ui/menu.xml", "<menu><item id=\"1\"/><item id=\"2\"/></menu>\n");
    writeFile(root / "empty.dat", "");
}

// Looks at one level only and returns a set, so the order in which the system lists the folder
// does not matter when the names are compared.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

enum class StopBy { cancelButton, closingTheDialog };

}  // namespace

}  // namespace kob::ui::test

// The macro specialises a Qt template and so has to stand at global scope, after the enum is
// defined; that is why the namespace is closed before it and opened again.
Q_DECLARE_METATYPE(kob::ui::test::StopBy)

namespace kob::ui::test {

// Qt Test runs each private slot as a test, feeding it the rows of the slot of the same name
// ending in _data where there is one. Every test declares its TempDir before its DialogHarness, so
// the dialog is destroyed before the folder its build works in; keep that order in new tests.
class DialogBuildTest : public QObject {
    Q_OBJECT

  private slots:
    void archiveEqualsKobPack_data() {
        QTest::addColumn<QString>("versionText");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("format");  // what kob pack is given
        QTest::newRow("defaults, version 3") << "3"
                                             << "DATA"
                                             << "1"
                                             << "3";
        QTest::newRow("version 1, both codecs") << "1"
                                                << "pak/main"
                                                << "21"
                                                << "1";
        QTest::newRow("version 2 stored, empty prefix") << "2"
                                                        << ""
                                                        << "0"
                                                        << "2";
        // The only row whose two version columns differ: 7 is no format version, so the dialog is
        // expected to build version 2, and kob pack is given that 2 outright.
        QTest::newRow("7 builds version 2") << "7"
                                            << "DATA"
                                            << "1"
                                            << "2";
    }
    // Packs one folder twice with the same settings, once through the dialog and once through the
    // command line program, and requires the two archives to be equal byte for byte.
    void archiveEqualsKobPack() {
        QFETCH(QString, versionText);
        QFETCH(QString, prefix);
        QFETCH(QString, method);
        QFETCH(QString, format);
        TempDir dir;
        writeGameData(dir / "DATA");

        DialogHarness h;
        h.setFields(q(dir / "DATA"), q(dir / "dialog.kob"), prefix, method, versionText);
        QVERIFY(h.build());
        QCOMPARE(h.messages().size(), 1u);
        // Refers into the harness's own list, so it holds only until another message is recorded.
        const StatusMessage& message = h.messages()[0];
        QCOMPARE(message.text, QStringLiteral("KOB has been created!"));
        QCOMPARE(message.kind, StatusMessage::Kind::information);
        // For the first row this is "Version 1.3, 5 entries, ". The sizes that follow depend on
        // version and method and are left open.
        QVERIFY2(message.informativeText.startsWith("Version 1." + format + ", 5 entries, "),
                 qPrintable(message.informativeText));
        QVERIFY(message.detailedText.isEmpty());

        QProcess kob;
        // The arguments go as a list, not through a shell, so the empty prefix of the third row
        // still arrives as an argument of its own and --method is not taken for the prefix.
        kob.start(QStringLiteral(KOB_CLI_PATH),
                  {"pack", q(dir / "DATA"), "-o", q(dir / "cli.kob"), "--format", format,
                   "--prefix", prefix, "--method", method});
        QVERIFY(kob.waitForFinished(60000));
        QCOMPARE(kob.exitCode(), 0);
        // Without this, two empty files would pass the comparison below.
        QVERIFY(fs::file_size(dir / "cli.kob") > 0);
        QVERIFY(readFile(dir / "dialog.kob") == readFile(dir / "cli.kob"));
    }

    void successMessageNamesWhatWentInAndWhatWasSkipped() {
        TempDir dir;
        writeFile(dir / "DATA/a.txt", "hello");
        // The link's target does not exist, so there is nothing to pack for it: the archive gets
        // one entry, and the success becomes a warning.
        fs::create_symlink(dir / "nowhere", dir / "DATA/broken");
        DialogHarness h;
        h.setFields(q(dir / "DATA"), q(dir / "out.kob"), "DATA", "0", "2");
        QVERIFY(h.build());

        const StatusMessage& message = h.messages().at(0);
        QCOMPARE(message.title, QStringLiteral("KOBCreater Status:"));
        QCOMPARE(message.text, QStringLiteral("KOB has been created!"));
        QCOMPARE(message.kind, StatusMessage::Kind::warning);
        // The 5 is the length of "hello", the only content read. The written size is taken from
        // the finished archive, so the test does not depend on the format's overhead.
        const QString sizes =
            QStringLiteral("Version 1.2, 1 entry, %1 read, %2 written:\n%3")
                .arg(sizeText(5), sizeText(fs::file_size(dir / "out.kob")), q(dir / "out.kob"));
        QVERIFY2(message.informativeText.startsWith(sizes), qPrintable(message.informativeText));
        QVERIFY(message.informativeText.contains("1 file or folder was skipped"));
        // Compares the whole text, so a second line for a file that was not skipped would fail
        // here too.
        QCOMPARE(message.detailedText, q(dir / "DATA/broken") + ": dangling symbolic link");
    }

    // One line per skipped file: a newline or escape sequence in a name cannot forge another.
    void skippedPathsShowControlCharactersEscaped() {
        TempDir dir;
        writeFile(dir / "DATA/a.txt", "hello");
        fs::create_symlink(dir / "nowhere", dir / "DATA/x\x1b[1A\nforged");
        DialogHarness h;
        h.setFields(q(dir / "DATA"), q(dir / "out.kob"), "DATA", "0", "2");
        QVERIFY(h.build());
        // Byte 1B is expected as the four characters \x1B and the newline as \x0A, which leaves a
        // single line. The name is spelt out because q() would return the raw control characters.
        QCOMPARE(h.messages().at(0).detailedText,
                 q(dir / "DATA") + "/x\\x1B[1A\\x0Aforged: dangling symbolic link");
    }

    void failedBuildNamesTheCauseInsteadOfSuccess_data() {
        QTest::addColumn<QString>("source");   // below the test folder
        QTest::addColumn<QString>("archive");  // below the test folder
        QTest::addColumn<QString>("cause");
        QTest::newRow("archive folder missing") << "DATA"
                                                << "missing/out.kob"
                                                << "does not exist";
        QTest::newRow("archive parent is a file") << "DATA"
                                                  << "file/out.kob"
                                                  << "is not a folder";
        // Here the archive's folder is fine and the source is at fault; in the two rows above it
        // is the other way round.
        QTest::newRow("source folder missing") << "nothing"
                                               << "out.kob"
                                               << "No such file or directory";
    }
    void failedBuildNamesTheCauseInsteadOfSuccess() {
        QFETCH(QString, source);
        QFETCH(QString, archive);
        QFETCH(QString, cause);
        TempDir dir;
        writeFile(dir / "DATA/a.txt", "hello");
        writeFile(dir / "file", "not a folder");
        const fs::path archivePath = dir / archive.toStdString();

        DialogHarness h;
        h.setFields(q(dir / source.toStdString()), q(archivePath), "DATA", "1", "3");
        // True for a failed build as well: build() waits for an end and a new message, whatever
        // the message says.
        QVERIFY(h.build());

        QCOMPARE(h.messages().size(), 1u);
        const StatusMessage& message = h.messages()[0];
        QCOMPARE(message.title, QStringLiteral("KOBCreater Status:"));
        QCOMPARE(message.text, QStringLiteral("KOB has not been created."));
        QCOMPARE(message.kind, StatusMessage::Kind::critical);
        QVERIFY2(message.informativeText.contains(cause), qPrintable(message.informativeText));
        // Either path will do, since the row decides whether the source or the archive is the one
        // at fault.
        QVERIFY2(message.informativeText.contains(q(dir / source.toStdString())) ||
                     message.informativeText.contains(q(archivePath)),
                 qPrintable(message.informativeText));
        QVERIFY(!fs::exists(archivePath));
        // The dialog stays open with the path still in its field, so the user can correct it and
        // try again.
        QVERIFY(h.dialog().isVisible());
        QCOMPARE(h.field(control::archiveFile)->text(), q(archivePath));
    }

    // A build that runs out of memory where the core cannot catch it still ends in a message
    // that says so, not in the name of an exception type.
    void exhaustedMemoryIsNamedAsSuch() {
        TempDir dir;
        writeFile(dir / "DATA/a.txt", "hello");
        DialogHarness h;
        h.dialog().setBuildFunction(
            [](const kob::BuildRequest&, const kob::BuildHooks&) -> kob::BuildReport {
                // Thrown on the build's own thread, so the dialog has to catch it there and turn
                // it into a message; an exception that leaves a thread's function ends the
                // program.
                throw std::bad_alloc();
            });
        h.setFields(q(dir / "DATA"), q(dir / "out.kob"), "DATA", "1", "3");
        QVERIFY(h.build());
        QCOMPARE(h.messages().size(), 1u);
        const StatusMessage& message = h.messages()[0];
        QCOMPARE(message.kind, StatusMessage::Kind::critical);
        QCOMPARE(message.text, QStringLiteral("KOB has not been created."));
        QVERIFY2(message.informativeText.startsWith("Not enough memory; archive '" +
                                                    q(dir / "out.kob") + "' was not written."),
                 qPrintable(message.informativeText));
    }

#ifndef _WIN32
    // A system that starts no thread for the build (here an address space too small for a
    // thread's stack) ends it as a failed build that says why, and the next build runs.
    void refusedBuildThreadIsAFailedBuild() {
        TempDir dir;
        writeFile(dir / "DATA/a.txt", "hello");
        writeFile(dir / "gamedata.kob", "old archive");
        DialogHarness h;
        h.setFields(q(dir / "DATA"), q(dir / "gamedata.kob"), "DATA", "1", "3");

        // Stays 0 where /proc/self/status cannot be read, and the test is then skipped. In a line
        // such as "VmSize:  200000 kB", substr(7) drops the label, and stol passes over the blanks
        // and stops at the unit.
        long vmKiB = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmSize:", 0) == 0) vmKiB = std::stol(line.substr(7));
        }
        if (vmKiB == 0) QSKIP("the process's size is not known");
        rlimit before{};
        QVERIFY(getrlimit(RLIMIT_AS, &before) == 0);
        rlimit tight = before;
        // Room for 1 MiB beyond the present size, in bytes: 200000 KiB gives 201024 * 1024 =
        // 205848576. Only the soft limit is lowered, so the process may raise it again afterwards.
        tight.rlim_cur = static_cast<rlim_t>(vmKiB + 1024) * 1024;
        QVERIFY(setrlimit(RLIMIT_AS, &tight) == 0);
        bool refused = false;
        try {
            // A trial thread shows whether the limit really bites on this system; only then is the
            // click below worth making.
            std::thread([] {}).join();
        } catch (const std::system_error&) {
            refused = true;
        }
        // A bare click, not h.build(), so that the limit covers the attempt to start the thread
        // but not the wait for the outcome.
        if (refused) QTest::mouseClick(h.button(control::createKob), Qt::LeftButton);
        // Comes before any other check, because QVERIFY and QSKIP return from the function at once
        // and would leave the limit on for the tests that follow.
        QVERIFY(setrlimit(RLIMIT_AS, &before) == 0);
        // A stack kept from a thread that has ended needs no new memory (see tests/ui/CMakeLists).
        if (!refused) QSKIP("a thread started within the limit");

        QVERIFY(h.waitUntilIdle());
        QTRY_COMPARE(h.messages().size(), 1u);
        QCOMPARE(h.messages()[0].kind, StatusMessage::Kind::critical);
        QCOMPARE(h.messages()[0].text, QStringLiteral("KOB has not been created."));
        QVERIFY2(h.messages()[0].informativeText.contains(q(dir / "gamedata.kob")),
                 qPrintable(h.messages()[0].informativeText));
        QVERIFY(readFile(dir / "gamedata.kob") == bytesOf("old archive"));
        QVERIFY(h.button(control::createKob)->isEnabled());

        QVERIFY(h.build());
        QCOMPARE(h.messages().back().text, QStringLiteral("KOB has been created!"));
    }
#endif

    void stoppedBuildLeavesTheOldArchiveAndNothingElse_data() {
        QTest::addColumn<StopBy>("stopBy");
        QTest::newRow("Cancel") << StopBy::cancelButton;
        QTest::newRow("closing the dialog") << StopBy::closingTheDialog;
    }
    void stoppedBuildLeavesTheOldArchiveAndNothingElse() {
        QFETCH(StopBy, stopBy);
        TempDir dir;
        for (int i = 0; i < 20; ++i) {
            writeFile(dir / "DATA" / ("file" + std::to_string(i) + ".bin"),
                      std::vector<std::uint8_t>(1000, static_cast<std::uint8_t>(i)));
        }
        writeFile(dir / "gamedata.kob", "old archive");

        DialogHarness h;
        // Shared because the build function outlives this scope's hold on it, and atomic because
        // the build thread counts while the test thread reads.
        auto builds = std::make_shared<std::atomic<int>>(0);
        // The core's build, held after its first file until the dialog asks it to stop, so
        // that the stop lands halfway whatever the machine's speed.
        h.dialog().setBuildFunction([builds](const kob::BuildRequest& request,
                                             const kob::BuildHooks& hooks) {
            ++*builds;
            kob::BuildHooks held = hooks;
            // Capturing hooks by reference is sound because buildArchive returns before the
            // enclosing function does. The copy differs from the original only in this callback
            // and keeps the same stop token.
            held.onProgress = [&hooks](const kob::BuildProgress& progress) {
                // Passed on before the hold, so that the dialog can show "1 of 20 files" while the
                // build stands still.
                hooks.onProgress(progress);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                // Holds only after the first file. The 30 second deadline lets the build run on if
                // no stop arrives, so a failing test ends instead of hanging.
                while (progress.filesDone == 1 && !hooks.stop.stop_requested() &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            };
            return kob::buildArchive(request, held);
        });
        h.setFields(q(dir / "DATA"), q(dir / "gamedata.kob"), "DATA", "1", "3");
        // Starts the build with Enter; h.build() would wait for an end that cannot come while the
        // build is held.
        QTest::keyClick(h.field(control::version), Qt::Key_Return);

        auto* status = h.dialog().findChild<QLabel*>(control::buildStatus);
        QTRY_VERIFY2(status->text().startsWith("1 of 20 files, "), qPrintable(status->text()));
        // No other of the twenty names contains "file0.bin", not even file10.bin, so this shows
        // which file was packed first.
        QVERIFY(status->text().contains("file0.bin"));
        QVERIFY(h.dialog().findChild<QProgressBar*>(control::buildProgress)->isVisible());
        QVERIFY(h.button(control::cancelBuild)->isVisible());
        // One build at a time: neither Enter nor the button starts another.
        QTest::keyClick(h.field(control::sourceFolder), Qt::Key_Return);
        QTest::mouseClick(h.button(control::createKob), Qt::LeftButton);
        QCOMPARE(builds->load(), 1);

        if (stopBy == StopBy::cancelButton) {
            QTest::mouseClick(h.button(control::cancelBuild), Qt::LeftButton);
            QVERIFY(h.waitUntilIdle());
            QCOMPARE(h.messages().size(), 1u);
            QCOMPARE(h.messages()[0].text, QStringLiteral("KOB creation was cancelled."));
            QVERIFY(h.dialog().isVisible());
            QVERIFY(!h.button(control::cancelBuild)->isVisible());
            QVERIFY(h.button(control::createKob)->isEnabled());
        } else {
            h.dialog().close();
            // Checked with no wait in between: close() itself must not return before the build has
            // ended.
            QVERIFY(!h.dialog().isBuilding());
            QVERIFY(!h.dialog().isVisible());
            // Runs the event loop for a moment, so that a message still queued by the stopped
            // build would be recorded and fail the next check.
            QTest::qWait(50);
            QVERIFY(h.messages().empty());
        }
        QVERIFY(readFile(dir / "gamedata.kob") == bytesOf("old archive"));
        // Holds for both ways of stopping: a temporary or half-written archive left in the folder
        // would show up as a third name.
        QCOMPARE(namesIn(dir.path()), (std::set<std::string>{"DATA", "gamedata.kob"}));
    }
};

}  // namespace kob::ui::test

QTEST_MAIN(kob::ui::test::DialogBuildTest)
#include "dialog_build_test.moc"
