// A live progress line for a terminal: files, bytes, rate and time left, redrawn in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "kob/kob.h"

namespace kob::cli {

// How a line is redrawn in place: not at all, by erasing it with an escape sequence, or by a
// carriage return and enough spaces to cover what the last line showed.
enum class LineDrawing { none, escapes, carriageReturn };

// The line for a terminal `columns` wide: `figures`, then the current path, its front cut to
// "..." so that the whole stays below `columns` (a line that reached the last column would wrap
// on some terminals); the figures cut too when even they do not fit. Columns are counted as
// UTF-8 characters.
std::string fitProgressLine(const std::string& figures, const std::string& path,
                            std::size_t columns);

class ProgressLine {
  public:
    // Draws on `stream` only when it is a terminal, by escapes where it takes them; otherwise
    // every call does nothing.
    explicit ProgressLine(std::FILE* stream);
    ProgressLine(std::FILE* stream, LineDrawing drawing);
    ~ProgressLine();

    // Whether the line is drawn at all: the stream is a terminal.
    bool draws() const noexcept { return drawing_ != LineDrawing::none; }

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
