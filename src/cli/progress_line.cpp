// ProgressLine: redrawn at most ten times a second, with a carriage return and no newline; the
// old line erased by "\033[K", or by spaces where the terminal takes no escapes; never as wide
// as the terminal.
#include "cli/progress_line.h"

#include <algorithm>
#include <string>

namespace kob::cli {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

bool startsCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0u) != 0x80u;
}

std::size_t columnsOf(const std::string& text) {
    std::size_t columns = 0;
    for (const char c : text) columns += startsCharacter(c);
    return columns;
}

// The first `columns` characters of `text`.
std::string headOf(const std::string& text, std::size_t columns) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size(); ++i) {
        if (startsCharacter(text[i]) && seen++ == columns) break;
    }
    return text.substr(0, i);
}

// The last `columns` characters of `text`.
std::string tailOf(const std::string& text, std::size_t columns) {
    std::size_t i = text.size();
    for (std::size_t seen = 0; i > 0 && seen < columns;) {
        --i;
        seen += startsCharacter(text[i]);
    }
    return text.substr(i);
}

LineDrawing drawingFor(std::FILE* stream) {
    if (!isTerminal(stream)) return LineDrawing::none;
    return takesEscapes(stream) ? LineDrawing::escapes : LineDrawing::carriageReturn;
}

}  // namespace

std::string fitProgressLine(const std::string& figures, const std::string& path,
                            std::size_t columns) {
    const std::size_t room = columns > 0 ? columns - 1 : 0;
    const std::size_t figureColumns = columnsOf(figures);
    if (figureColumns >= room) return headOf(figures, room);
    const std::string separator = "  ";
    if (path.empty() || figureColumns + separator.size() >= room) return figures;
    const std::size_t left = room - figureColumns - separator.size();
    if (columnsOf(path) <= left) return figures + separator + path;
    if (left <= 3) return figures;
    return figures + separator + "..." + tailOf(path, left - 3);
}

ProgressLine::ProgressLine(std::FILE* stream) : ProgressLine(stream, drawingFor(stream)) {}

ProgressLine::ProgressLine(std::FILE* stream, LineDrawing drawing)
    : stream_(stream),
      drawing_(drawing),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

ProgressLine::~ProgressLine() {
    clear();
}

void ProgressLine::update(const BuildProgress& p) {
    if (drawing_ == LineDrawing::none) return;
    const auto now = std::chrono::steady_clock::now();
    // Totals still being listed make no last line, no fraction and no time left.
    const bool last = !p.listing && p.filesDone == p.filesTotal;
    if (!last && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(p.bytesDone) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(p.bytesTotal - p.bytesDone) / rate : 0.0;
    char figures[160];
    if (p.listing) {
        std::snprintf(
            figures, sizeof figures, "%llu files, %.1f MiB, %.1f MiB/s, %llu files listed so far",
            static_cast<unsigned long long>(p.filesDone), static_cast<double>(p.bytesDone) / kMiB,
            rate / kMiB, static_cast<unsigned long long>(p.filesTotal));
    } else {
        std::snprintf(
            figures, sizeof figures, "%llu/%llu files, %.1f/%.1f MiB, %.1f MiB/s, %.0f s left",
            static_cast<unsigned long long>(p.filesDone),
            static_cast<unsigned long long>(p.filesTotal), static_cast<double>(p.bytesDone) / kMiB,
            static_cast<double>(p.bytesTotal) / kMiB, rate / kMiB, left);
    }
    // Read again each time: the window may have been resized.
    const int columns = terminalColumns(stream_);
    const std::string line =
        fitProgressLine(figures, escapePath(p.currentPath), columns > 0 ? columns : 80);
    const std::size_t width = columnsOf(line);
    if (drawing_ == LineDrawing::escapes) {
        std::fprintf(stream_, "\r\033[K%s", line.c_str());
    } else {
        // What the last line showed beyond this one is covered by spaces.
        const std::size_t cover = shownWidth_ > width ? shownWidth_ - width : 0;
        std::fprintf(stream_, "\r%s%s", line.c_str(), std::string(cover, ' ').c_str());
    }
    std::fflush(stream_);
    shownWidth_ = std::max(shownWidth_, width);
    drawn_ = true;
}

void ProgressLine::clear() {
    if (!drawn_) return;
    if (drawing_ == LineDrawing::escapes) {
        std::fputs("\r\033[K", stream_);
    } else {
        std::fprintf(stream_, "\r%s\r", std::string(shownWidth_, ' ').c_str());
    }
    std::fflush(stream_);
    drawn_ = false;
    shownWidth_ = 0;
}

}  // namespace kob::cli
