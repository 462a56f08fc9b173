// The stop-signal guard and the console: a stop signal runs the callback in the guard's thread
// and then ends the process by that very signal; an ignored signal stays ignored. Each case
// runs in a child process, since it ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/stop_signals.h"

namespace kob::platform {
namespace {

TEST(StopSignalGuardDeathTest, CallsBackThenEndsByTheSameSignal) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                ::signal(signal, SIG_DFL);
                StopSignalGuard guard([] { writeToStandardError("stopping now\n"); });
                ::kill(::getpid(), signal);
                ::pause();  // the guard's thread ends the process
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signal), "stopping now")
            << signal;
    }
}

TEST(StopSignalGuardDeathTest, IgnoredSignalStaysIgnoredAndTheGuardLetsGo) {
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);
            {
                StopSignalGuard guard([] { std::_Exit(3); });
                // Not blocked, so delivered (and ignored) before kill returns.
                ::kill(::getpid(), SIGHUP);
            }
            // Gone with the guard: the signal reaches the process as before.
            ::signal(SIGTERM, SIG_DFL);
            ::kill(::getpid(), SIGTERM);
            ::pause();
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST(ConsoleDeathTest, AFileIsNoTerminal) {
    EXPECT_EXIT(
        {
            std::FILE* file = std::tmpfile();
            ::dup2(::fileno(file), STDERR_FILENO);
            std::_Exit(isTerminal(StandardStream::error) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kob::platform
