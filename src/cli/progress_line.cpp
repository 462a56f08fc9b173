// ProgressLine: redrawn at most ten times a second, with a carriage return and no newline; the
// old line erased by "\033[K", or by spaces where the terminal takes no escapes.
#include "cli/progress_line.h"

#include <algorithm>
#include <string>

namespace kob::cli {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

LineDrawing drawingFor(std::FILE* stream) {
    if (!isTerminal(stream)) return LineDrawing::none;
    return takesEscapes(stream) ? LineDrawing::escapes : LineDrawing::carriageReturn;
}

}  // namespace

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
    const bool last = p.filesDone == p.filesTotal;
    if (!last && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(p.bytesDone) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(p.bytesTotal - p.bytesDone) / rate : 0.0;
    char text[160];
    const int length = std::snprintf(
        text, sizeof text, "%llu/%llu files, %.1f/%.1f MiB, %.1f MiB/s, %.0f s left",
        static_cast<unsigned long long>(p.filesDone), static_cast<unsigned long long>(p.filesTotal),
        static_cast<double>(p.bytesDone) / kMiB, static_cast<double>(p.bytesTotal) / kMiB,
        rate / kMiB, left);
    if (length < 0) return;
    const std::size_t width = std::min(static_cast<std::size_t>(length), sizeof text - 1);
    if (drawing_ == LineDrawing::escapes) {
        std::fprintf(stream_, "\r\033[K%s", text);
    } else {
        // What the last line showed beyond this one is covered by spaces.
        const std::size_t cover = shownWidth_ > width ? shownWidth_ - width : 0;
        std::fprintf(stream_, "\r%s%s", text, std::string(cover, ' ').c_str());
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
