// Composing the end-of-build message from the core's report.
#include "ui/status_message.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

#include "kob/kob.h"

namespace kob::ui {

namespace {

// The core's messages are written for a log line; a message box wants a sentence.
QString asSentence(const std::string& message) {
    QString text = QString::fromStdString(message);
    if (text.isEmpty()) return text;
    text[0] = text[0].toUpper();
    if (!text.endsWith(u'.')) text += u'.';
    return text;
}

// One line per problem; control characters in a path are shown escaped, so that a name cannot
// break its line in two.
QString problemLines(const std::vector<kob::SkippedPath>& skipped) {
    QStringList lines;
    for (const kob::SkippedPath& path : skipped) {
        lines << QFile::decodeName(QByteArray::fromStdString(escapeName(path.path))) +
                     QStringLiteral(": ") + QString::fromStdString(path.message());
    }
    return lines.join(u'\n');
}

QString skippedSentence(std::size_t count) {
    return count == 1
               ? QStringLiteral("1 file or folder was skipped; the details say which and why.")
               : QStringLiteral(
                     "%1 files or folders were skipped; the details say which "
                     "and why.")
                     .arg(count);
}

}  // namespace

QString sizeText(std::uint64_t bytes) {
    return QLocale().formattedDataSize(static_cast<qint64>(bytes));
}

StatusMessage messageForBuild(const kob::BuildRequest& request, const kob::BuildReport& report) {
    StatusMessage message;
    message.title = QString::fromLatin1(kStatusTitle);
    message.detailedText = problemLines(report.problems);
    const QString archive = QFile::decodeName(QByteArray::fromStdString(request.archivePath));

    if (report.written) {
        message.kind = report.problems.empty() ? StatusMessage::Kind::information
                                               : StatusMessage::Kind::warning;
        message.text = QString::fromLatin1(kCreatedText);
        const std::size_t entries = report.entries.size();
        message.informativeText =
            QStringLiteral("Version %1, %2 %3, %4 read, %5 written:\n%6")
                .arg(QString::fromStdString(std::string(request.version.numberText())))
                .arg(entries)
                .arg(entries == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
                .arg(sizeText(report.bytesRead), sizeText(report.archiveSize), archive);
        if (!report.problems.empty()) {
            message.informativeText +=
                QStringLiteral("\n\n") + skippedSentence(report.problems.size());
        }
        return message;
    }

    const bool cancelled = report.failure && report.failure->code() == kob::ErrorCode::cancelled;
    message.kind = cancelled ? StatusMessage::Kind::information : StatusMessage::Kind::critical;
    message.text = cancelled ? QStringLiteral("KOB creation was cancelled.")
                             : QStringLiteral("KOB has not been created.");
    message.informativeText =
        report.failure ? asSentence(report.failure->what()) : QStringLiteral("The build failed.");
    message.informativeText +=
        QStringLiteral("\nAny archive already at %1 is unchanged.").arg(archive);
    return message;
}

}  // namespace kob::ui
