// Every command on a standard output that takes nothing (a full device, a closed descriptor):
// the failure is told, and the exit status is a failure where the output was the product and a
// problem where it only reported work that was done.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::quotedPath;
using test::runCommand;
using test::writeFile;

#ifndef _WIN32  // /dev/full and closing a descriptor in the shell are POSIX's
TEST(StandardOutputCli, AFailedWriteIsToldAndDecidesTheStatus) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "hello");
    writeFile(dir / "src/b.xml", "<a/>");
    const std::string cd = "cd " + quotedPath(dir.path()) + " && ";
    ASSERT_EQ(runCommand(cd + "\"$KOB\" pack src -o a.kob").status, 0);
    struct Case {
        std::string args;
        int status;
    };
    const Case cases[] = {
        {"list a.kob", 2},
        {"list a.kob --json", 2},
        {"verify a.kob --against src", 2},
        {"diff a.kob a.kob", 2},
        {"extract a.kob -O", 2},
        // The archive is packed and the files extracted; only the report is lost.
        {"pack src -o b.kob", 1},
        {"extract a.kob -C out --force", 1},
        {"update a.kob --remove DATA/a.txt -o c.kob", 1},
    };
    for (const Case& c : cases) {
        for (const std::string redirect : {">/dev/full", ">&-"}) {
            SCOPED_TRACE(c.args + " " + redirect);
            const auto r = runCommand(cd + "\"$KOB\" " + c.args + " " + redirect);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err.rfind("kob: error: cannot write to standard output: ", 0), 0u) << r.err;
        }
    }
    // What was reported as done is done.
    EXPECT_EQ(runCommand(cd + "\"$KOB\" verify b.kob --against src").status, 0);
    EXPECT_EQ(runCommand(cd + "cmp src/a.txt out/DATA/a.txt").status, 0);
    const std::string listing = runCommand(cd + "\"$KOB\" list c.kob").out;
    EXPECT_NE(listing.find("DATA/b.xml"), std::string::npos);
    EXPECT_EQ(listing.find("DATA/a.txt"), std::string::npos);
}
#endif

}  // namespace
}  // namespace kob
