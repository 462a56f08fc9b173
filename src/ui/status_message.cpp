// The end-of-build message in Qt's texts; the wording is the shared one of ui/text.
#include "ui/status_message.h"

#include <QLocale>
#include <QStringList>

namespace kob::ui {

// Carries the toolkit-neutral result of statusForBuild over into QString fields. The sizes come
// back through sizeText, so they follow the user's locale while the wording around them stays
// fixed.
QString sizeText(std::uint64_t bytes) {
    return QLocale().formattedDataSize(static_cast<qint64>(bytes));
}

StatusMessage messageForBuild(const kob::BuildRequest& request, const kob::BuildReport& report) {
    // The lambda must capture nothing, since SizeFormat is a plain function pointer.
    const StatusText status = statusForBuild(
        request, report, [](std::uint64_t bytes) { return sizeText(bytes).toStdString(); });
    QStringList lines;
    for (const std::string& line : status.skippedLines) lines << QString::fromStdString(line);
    StatusMessage message;
    message.kind = status.kind;
    message.title = QString::fromStdString(status.title);
    message.text = QString::fromStdString(status.text);
    message.informativeText = QString::fromStdString(status.informativeText);
    // No skipped lines join to an empty text.
    message.detailedText = lines.join(u'\n');
    return message;
}

}  // namespace kob::ui
