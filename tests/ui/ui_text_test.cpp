// The dialogs' shared texts: the answer to the command line, the version rule, byte counts, the
// progress line and the end-of-build message, as both the Qt and the native Windows dialog
// show them.
#include <gtest/gtest.h>

#include "ui/text/command_line.h"
#include "ui/text/progress_text.h"
#include "ui/text/size_text.h"
#include "ui/text/status_text.h"
#include "ui/text/version_rule.h"

namespace kob::ui {
namespace {

// Feeds fixed inputs to the text functions and compares the results, for the command line only the
// start and end of the text. No window is needed, since the functions take plain values and return
// text, numbers or a StatusText. An empty argument list gives no answer, which leaves the dialog
// to open; with two arguments the first decides, so --version before --help prints the version. A
// refused argument is quoted with its control bytes escaped, so that it cannot steer the terminal.
TEST(CommandLine, HelpAndVersionPrintAnyOtherArgumentIsRefusedNoneOpensTheDialog) {
    EXPECT_FALSE(answerCommandLine({}));
    struct Case {
        std::vector<std::string_view> args;
        int exitStatus;
        bool toStandardError;
        std::string_view starts;
    };
    const Case cases[] = {
        {{"--help"}, 0, false, "Usage: kobcreator [--help | --version]\n"},
        {{"-h"}, 0, false, "Usage: kobcreator"},
        {{"--version", "--help"}, 0, false, "kobcreator "},
        {{"game.kob"}, 2, true, "kobcreator: 'game.kob' is not an option"},
        {{"--helpme"}, 2, true, "kobcreator: '--helpme' is not an option"},
        {{"\x1b[2J"}, 2, true, "kobcreator: '\\x1B[2J' is not an option"},
    };
    for (const Case& c : cases) {
        const std::optional<CommandLineAnswer> answer = answerCommandLine(c.args);
        // ASSERT, not EXPECT: the lines below read through the optional.
        ASSERT_TRUE(answer) << c.args.front();
        EXPECT_EQ(answer->exitStatus, c.exitStatus) << c.args.front();
        EXPECT_EQ(answer->toStandardError, c.toStandardError) << c.args.front();
        EXPECT_TRUE(answer->text.starts_with(c.starts)) << answer->text;
        EXPECT_TRUE(answer->text.ends_with('\n')) << answer->text;
    }
}

TEST(VersionRule, FirstCharacterChoosesOtherwiseThePreviousVersionStays) {
    struct Case {
        const char* text;
        int previous;
        int expected;
    };
    // Only the first byte counts: 12 gives 1, while 7, 0, a space or an empty text keeps the
    // previous version. The full-width three begins with byte EF, so it changes nothing either.
    const Case cases[] = {
        {"3", 2, 3}, {"2", 3, 2}, {"1", 2, 1},  {"3x", 1, 3},           {"12", 3, 1}, {"7", 2, 2},
        {"", 1, 1},  {"0", 3, 3}, {" 3", 1, 1}, {"\xEF\xBC\x93", 2, 2},  // a full-width three is
                                                                         // not the digit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseVersion(c.text, c.previous), c.expected) << '"' << c.text << '"';
    }
}

TEST(ByteCountText, BinaryUnitsWithTwoDecimals) {
    struct Case {
        std::uint64_t bytes;
        const char* expected;
    };
    // 1239 / 1024 = 1.2099 is rounded to 1.21. One byte short of a MiB would round to 1024.00 KiB,
    // so the next unit is taken.
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1.00 KiB"},
        {1239, "1.21 KiB"},
        {1024 * 1024 - 1, "1.00 MiB"},  // not "1024.00 KiB"
        {3 * 1024 * 1024 + 512 * 1024, "3.50 MiB"},
        {std::uint64_t{5} << 30, "5.00 GiB"},
    };
    for (const Case& c : cases) EXPECT_EQ(byteCountText(c.bytes), c.expected) << c.bytes;
}

// Bytes lead: 1229 / 4096 = 0.30005 gives 300, whereas 3 of 12 files would give 250. The file
// count serves when bytesTotal is 0.
TEST(ProgressText, CountsAndThousandths) {
    kob::BuildProgress progress;
    progress.filesDone = 3;
    progress.filesTotal = 12;
    progress.bytesDone = 1229;
    progress.bytesTotal = 4096;
    EXPECT_EQ(progressCountsText(progress), "3 of 12 files, 1.20 KiB of 4.00 KiB");
    EXPECT_EQ(progressThousandths(progress), 300);

    // Files with no bytes at all still move the bar, by their count.
    progress.bytesDone = progress.bytesTotal = 0;
    EXPECT_EQ(progressThousandths(progress), 250);
    // Nothing to do is done.
    EXPECT_EQ(progressThousandths(kob::BuildProgress{}), kProgressScale);

    // While the walk is still listing, totals so far make no fraction: even all of them done
    // leaves the bar at its start.
    progress.bytesDone = progress.bytesTotal = 4096;
    progress.filesDone = progress.filesTotal = 12;
    progress.listing = true;
    EXPECT_EQ(progressCountsText(progress), "12 files, 4.00 KiB; 12 files listed so far");
    EXPECT_EQ(progressThousandths(progress), 0);
}

// FormatVersion(3) is what appears as 1.3 in the texts.
kob::BuildRequest requestFor(const char* archive) {
    kob::BuildRequest request;
    request.archivePath = archive;
    request.version = kob::FormatVersion(3);
    return request;
}

// The archive counts as created because written is set, and the one entry in problems turns the
// kind into a warning; the main text stays that of a success.
TEST(StatusText, WrittenArchiveWithSkippedFilesIsAWarningThatNamesThem) {
    kob::BuildReport report;
    report.written = true;
    report.entryCount = 2;
    report.bytesRead = 2048;
    report.archiveSize = 100;
    kob::SkippedPath skipped;
    skipped.path = "DATA/bad\nname";
    skipped.cause = "cannot open";
    report.problems.push_back(skipped);

    const StatusText status = statusForBuild(requestFor("C:\\out\\game.kob"), report);
    EXPECT_EQ(status.title, "KOBCreater Status:");
    EXPECT_EQ(status.text, "KOB has been created!");
    EXPECT_EQ(status.kind, StatusKind::warning);
    EXPECT_EQ(status.informativeText,
              "Version 1.3, 2 entries, 2.00 KiB read, 100 bytes written:\nC:\\out\\game.kob\n\n"
              "1 file or folder was skipped; the details say which and why.");
    ASSERT_EQ(status.skippedLines.size(), 1u);
    // The newline in the name is escaped: one line per skipped path.
    EXPECT_EQ(status.skippedLines[0], "DATA/bad\\x0Aname: " + skipped.message());
}

TEST(StatusText, FailureAndCancelSayNothingWasReplaced) {
    kob::BuildReport failed;
    failed.failure = kob::Error(kob::ErrorCode::notFound, "DATA", "cannot open 'DATA'");
    const StatusText failure = statusForBuild(requestFor("game.kob"), failed);
    EXPECT_EQ(failure.kind, StatusKind::critical);
    EXPECT_EQ(failure.text, "KOB has not been created.");
    EXPECT_EQ(failure.informativeText,
              "Cannot open 'DATA'.\nAny archive already at game.kob is unchanged.");

    kob::BuildReport cancelled;
    cancelled.failure = kob::Error(kob::ErrorCode::cancelled, "game.kob", "cancelled.");
    const StatusText stop = statusForBuild(requestFor("game.kob"), cancelled);
    EXPECT_EQ(stop.kind, StatusKind::information);
    EXPECT_EQ(stop.text, "KOB creation was cancelled.");
    EXPECT_EQ(stop.informativeText, "Cancelled.\nAny archive already at game.kob is unchanged.");

    // With no archive path there is no archive to speak of, only the cause.
    kob::BuildReport noPath;
    noPath.failure = kob::Error(kob::ErrorCode::invalidArgument, "", "no archive path given");
    EXPECT_EQ(statusForBuild(requestFor(""), noPath).informativeText, "No archive path given.");
}

}  // namespace
}  // namespace kob::ui
