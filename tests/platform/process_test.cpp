// Process set-up: past the file-size limit a write fails with an error the core reports as
// ErrorCode::limit, where without the set-up the process is killed. Each case runs in a child
// process, since it lowers the limit (or ends).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/folders.h"
#include "platform/output_file_ops.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "support/temp_dir.h"

namespace kob::platform {
namespace {

// Writes 8 bytes under a limit of 4 into the new file `name` in `folder`; exits 0 when the write
// fails as a file too large, 1 when it does not, 2 when it cannot be tried.
[[noreturn]] void writePastTheLimit(const std::string& folder, const std::string& name) {
    const rlimit limit{4, 4};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
    Handle dir;
    if (openFolder(folder, dir) != 0) std::_Exit(2);
    int error = 0;
    const Handle file(createNewFile(dir.get(), name, error));
    if (!file.valid()) std::_Exit(2);
    const std::uint8_t bytes[8] = {};
    const int written = writeAll(file.get(), bytes, sizeof bytes);
    std::_Exit(written != 0 && errorCodeFor(written) == ErrorCode::limit ? 0 : 1);
}

TEST(ProcessDeathTest, AWritePastTheFileSizeLimitFailsInsteadOfKilling) {
    test::TempDir dir;
    EXPECT_EXIT(
        {
            ::signal(SIGXFSZ, SIG_DFL);
            writePastTheLimit(dir.path().string(), "unprepared");
        },
        ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EXIT(
        {
            ::signal(SIGXFSZ, SIG_DFL);
            prepareProcess();
            writePastTheLimit(dir.path().string(), "prepared");
        },
        ::testing::ExitedWithCode(0), "");
}

#ifdef __linux__
// The size of the process's descriptor table, as /proc tells it; 0 when it cannot tell.
std::size_t descriptorTableSize() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("FDSize:", 0) == 0) return std::stoul(line.substr(7));
    }
    return 0;
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST(ProcessDeathTest, RoomForHandlesIsMadeAtOnceAndLeavesNoneOpen) {
    if (handleLimit() < 1000) GTEST_SKIP() << "the process may hold fewer than 1000 handles";
    // In a child, whose table is as small as its parent's open descriptors allow.
    EXPECT_EXIT(
        {
            const std::size_t want = 1000;
            const std::size_t open = openDescriptors();
            if (descriptorTableSize() >= want) std::_Exit(2);
            reserveHandles(want);
            std::_Exit(descriptorTableSize() >= want && openDescriptors() == open ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace kob::platform
