// A live progress line for a terminal: files, bytes, rate and time left, redrawn in place.
#pragma once

#include <chrono>
#include <cstdio>

#include "kob/kob.h"

namespace kob::cli {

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
