// ProgressLine: redrawn at most ten times a second, with a carriage return and no newline.
#include "cli/progress_line.h"

namespace kob::cli {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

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
    std::fprintf(stream_, "\r\033[K%llu/%llu files, %.1f/%.1f MiB, %.1f MiB/s, %.0f s left",
                 static_cast<unsigned long long>(p.filesDone),
                 static_cast<unsigned long long>(p.filesTotal),
                 static_cast<double>(p.bytesDone) / kMiB, static_cast<double>(p.bytesTotal) / kMiB,
                 rate / kMiB, left);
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
