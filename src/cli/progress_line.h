// A live progress line for a terminal: files, bytes, rate and time left, redrawn in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

#include "kob/kob.h"

namespace kob::cli {

// How a line is redrawn in place: not at all, by erasing it with an escape sequence, or by a
// carriage return and enough spaces to cover what the last line showed.
enum class LineDrawing { none, escapes, carriageReturn };

class ProgressLine {
  public:
    // Draws on `stream` only when it is a terminal, by escapes where it takes them; otherwise
    // every call does nothing.
    explicit ProgressLine(std::FILE* stream);
    ProgressLine(std::FILE* stream, LineDrawing drawing);
    ~ProgressLine();

    void update(const BuildProgress& progress);
    // Erases the line, so that messages after it start on a clean line.
    void clear();

  private:
    std::FILE* stream_;
    LineDrawing drawing_;
    bool drawn_ = false;
    std::size_t shownWidth_ = 0;  // of the line drawn last
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace kob::cli
