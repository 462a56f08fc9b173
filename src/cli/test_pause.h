// A seam for the tests of interrupted runs. With KOB_TEST_PAUSE set to a path, a command that
// reaches its pause point, half-way through its output, creates that file and waits there until
// a signal ends the process; with KOB_TEST_STOP set as well, it asks itself to stop there as
// Ctrl-C would (where no console event can be sent to it). Without it, reached() does nothing.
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
    bool stopsItself_ = false;
};

}  // namespace kob::cli
