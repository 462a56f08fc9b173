// ProgressLine: redrawn at most ten times a second, with a carriage return and no newline.
#include "cli/progress_line.h"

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

ProgressLine::ProgressLine(std::FILE* stream)
    : stream_(stream),
      enabled_(isTerminal(stream)),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

ProgressLine::~ProgressLine() {
    clear();
}

void ProgressLine::update(const BuildProgress& p) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    const bool last = p.filesDone == p.filesTotal;
    if (!last && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(p.bytesDone) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(p.bytesTotal - p.bytesDone) / rate : 0.0;
    char figures[160];
    std::snprintf(
        figures, sizeof figures, "%llu/%llu files, %.1f/%.1f MiB, %.1f MiB/s, %.0f s left",
        static_cast<unsigned long long>(p.filesDone), static_cast<unsigned long long>(p.filesTotal),
        static_cast<double>(p.bytesDone) / kMiB, static_cast<double>(p.bytesTotal) / kMiB,
        rate / kMiB, left);
    // Read again each time: the window may have been resized.
    const int columns = terminalColumns(stream_);
    const std::string line =
        fitProgressLine(figures, escapeName(p.currentPath), columns > 0 ? columns : 80);
    std::fprintf(stream_, "\r\033[K%s", line.c_str());
    std::fflush(stream_);
    drawn_ = true;
}

void ProgressLine::clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stream_);
    std::fflush(stream_);
    drawn_ = false;
}

}  // namespace kob::cli
