// The stop-signal guard and the console: a stop signal runs the callback in the guard's thread
// and then ends the process by that very signal; an ignored signal stays ignored; a guard whose
// thread the system refuses takes no signal (each case in a child process, since it ends it). A
// stream is a terminal when its file is one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/fault_plan.h"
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

TEST(StopSignalGuardDeathTest, AGuardWhoseThreadIsRefusedLeavesTheSignalsAsTheyWere) {
    // The system may refuse the guard's thread (a limit on processes): the program goes on, the
    // signal unblocked, and it ends the process by its default action without the callback.
    EXPECT_EXIT(
        {
            ::signal(SIGTERM, SIG_DFL);
            FaultPlan plan;
            plan.refuseThreads();
            const ScopedFaultPlan planned(plan);
            StopSignalGuard guard([] { std::_Exit(3); });
            sigset_t blocked;
            ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
            if (sigismember(&blocked, SIGTERM) == 1) std::_Exit(1);  // nobody would take it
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

TEST(Console, AStreamIsATerminalOnlyWhenItsFileIsOne) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(isTerminal(file));
    std::fclose(file);

    char text[8] = {};
    std::FILE* memory = ::fmemopen(text, sizeof text, "w");
    ASSERT_NE(memory, nullptr);
    EXPECT_FALSE(isTerminal(memory));  // no descriptor beneath it
    std::fclose(memory);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0) ::close(master);
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    std::FILE* terminal = std::fopen(::ptsname(master), "w");
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(isTerminal(terminal));
    std::fclose(terminal);
    ::close(master);
}

}  // namespace
}  // namespace kob::platform
