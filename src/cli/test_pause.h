// A seam for the tests of interrupted runs. With KOB_TEST_PAUSE set to a path, a command that
// reaches its pause point, half-way through its output, creates that file and waits there until
// a signal ends the process. Without it, reached() does nothing.
#pragma once

#include <string>

namespace kob::cli {

class TestPause {
  public:
    TestPause();
    // The pause point; returns at once unless the seam is set.
    void reached() const;

  private:
    std::string marker_;
};

}  // namespace kob::cli
