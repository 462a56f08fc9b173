// Composing the end-of-build message from the core's report.
#include "ui/text/status_text.h"

namespace kob::ui {

namespace {

// The core's messages are written for a log line; a message box wants a sentence.
std::string asSentence(std::string text) {
    // The empty text returns early because back() below needs at least one character.
    if (text.empty()) return text;
    // Only ASCII a to z is raised, so the first byte of a multi-byte UTF-8 character is left
    // intact: "disk full" becomes "Disk full.".
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (text.back() != '.') text += '.';
    return text;
}

std::string skippedSentence(std::size_t count) {
    if (count == 1) return "1 file or folder was skipped; the details say which and why.";
    return std::to_string(count) + " files or folders were skipped; the details say which and why.";
}

}  // namespace

StatusText statusForBuild(const kob::BuildRequest& request, const kob::BuildReport& report,
                          SizeFormat size) {
    StatusText message;
    message.title = kStatusTitle;
    // Filled before the outcome is known, so a failed or cancelled build lists its skipped paths
    // too.
    for (const kob::SkippedPath& path : report.problems) {
        message.skippedLines.push_back(escapePath(path.path) + ": " + path.message());
    }

    if (report.written) {
        message.kind = report.problems.empty() ? StatusKind::information : StatusKind::warning;
        message.text = kCreatedText;
        const std::uint64_t entries = report.entryCount;
        // With one entry, 640 bytes read and 1240 written, this gives "1 entry, 640 bytes read,
        // 1.21 KiB written:" under byteCountText, then the path on its own line.
        message.informativeText = "Version " + std::string(request.version.numberText()) + ", " +
                                  std::to_string(entries) +
                                  (entries == 1 ? " entry, " : " entries, ") +
                                  size(report.bytesRead) + " read, " + size(report.archiveSize) +
                                  " written:\n" + request.archivePath;
        if (!report.problems.empty()) {
            message.informativeText += "\n\n" + skippedSentence(report.problems.size());
        }
        return message;
    }

    // The failure may be absent, so it is tested before its code is read; an unwritten report
    // without one counts as critical and gets the fixed sentence below.
    const bool cancelled = report.failure && report.failure->code() == kob::ErrorCode::cancelled;
    message.kind = cancelled ? StatusKind::information : StatusKind::critical;
    message.text = cancelled ? "KOB creation was cancelled." : "KOB has not been created.";
    message.informativeText =
        report.failure ? asSentence(report.failure->what()) : std::string("The build failed.");
    // With no path given there is no archive to speak of: the cause says so.
    if (!request.archivePath.empty()) {
        // Follows on a new line in both the cancelled and the failed case, after the full stop
        // that asSentence ensures.
        message.informativeText +=
            "\nAny archive already at " + request.archivePath + " is unchanged.";
    }
    return message;
}

}  // namespace kob::ui
