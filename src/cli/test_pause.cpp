// TestPause: the marker file tells the test that the command is where it should be.
#include "cli/test_pause.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "kob/kob.h"

namespace kob::cli {

TestPause::TestPause() {
    if (const char* marker = std::getenv("KOB_TEST_PAUSE")) marker_ = marker;
    stopsItself_ = std::getenv("KOB_TEST_STOP") != nullptr;
}

void TestPause::reached() const {
    if (marker_.empty()) return;
    std::ofstream(marker_).put('\n');
    if (stopsItself_) raiseStop();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace kob::cli
