// A live progress line for a terminal: files, bytes, rate and time left, redrawn in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "kob/kob.h"

namespace kob::cli {

// The line for a terminal `columns` wide: `figures`, then the current path, its front cut to
// "..." so that the whole stays below `columns` (a line that reached the last column would wrap
// on some terminals); the figures cut too when even they do not fit. Columns are counted as
// UTF-8 characters.
std::string fitProgressLine(const std::string& figures, const std::string& path,
                            std::size_t columns);

class ProgressLine {
  public:
    // Draws on `stream` only when it is a terminal; otherwise every call does nothing.
    explicit ProgressLine(std::FILE* stream);
    ~ProgressLine();

    void update(const BuildProgress& progress);
    // Erases the line, so that messages after it start on a clean line.
    void clear();

  private:
    std::FILE* stream_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace kob::cli
