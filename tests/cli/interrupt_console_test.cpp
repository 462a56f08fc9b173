// `kob pack` and `kob extract` stopped from the console on Windows (Ctrl-C, Ctrl-Break, the
// console closing) half-way through their output: the temporary file goes, the line says what
// was cancelled, the old file stays, and the process ends with 130. Wine sends no console event
// to another process, so the command stops itself at its pause point (KOB_TEST_STOP): the
// console handler then runs as the system runs it, in a thread of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::quotedPath;
using test::readFile;
using test::runCommand;
using test::writeFile;
using Bytes = std::vector<std::uint8_t>;

// An environment variable for the processes this one starts, while it lives.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        ::SetEnvironmentVariableW(name_, value.c_str());
    }
    ~ScopedVariable() { ::SetEnvironmentVariableW(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const wchar_t* name_;
};

// Runs kob with `args`, which stops itself at its pause point.
test::CommandResult stoppedAtPause(const std::string& args) {
    test::TempDir scratch;
    const ScopedVariable pause(L"KOB_TEST_PAUSE", (scratch / "paused").wstring());
    const ScopedVariable stop(L"KOB_TEST_STOP", L"1");
    test::CommandResult r = runCommand("\"$KOB\" " + args);
    EXPECT_TRUE(fs::exists(scratch / "paused")) << "kob ended before its pause point";
    return r;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(InterruptConsole, PackRemovesItsTemporaryFileAndKeepsTheArchive) {
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "first");
    writeFile(dir / "src/b.txt", "second");
    writeFile(dir / "game.kob", "old archive");
    for (const std::string archive : {"game.kob", "new.kob"}) {
        SCOPED_TRACE(archive);
        const fs::path path = dir / archive;
        const auto r =
            stoppedAtPause("pack " + quotedPath(dir / "src") + " -o " + quotedPath(path));
        EXPECT_EQ(r.status, 130);
        const std::string state = archive == "game.kob" ? "is unchanged" : "was not created";
        EXPECT_EQ(r.err, "kob: interrupted: the build was cancelled; archive '" + path.string() +
                             "' " + state + "\n");
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"game.kob", "src"}));
        EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("old archive"));
    }
}

TEST(InterruptConsole, ExtractLeavesNoPartialFile) {
    test::TempDir dir;
    Bytes big(3u << 20);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    writeFile(dir / "src/a.txt", "first");
    writeFile(dir / "src/big.bin", big);
    const fs::path archive = dir / "x.kob";
    ASSERT_EQ(runCommand("\"$KOB\" pack " + quotedPath(dir / "src") + " -o " + quotedPath(archive))
                  .status,
              0);
    const fs::path dest = dir / "dest";
    const std::string into = quotedPath(archive) + " -C " + quotedPath(dest);
    struct Case {
        std::string args;
        std::string state;
    };
    const Case cases[] = {
        {"extract " + into, "was not created"},
        {"extract --force " + into, "is unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const auto r = stoppedAtPause(c.args);
        EXPECT_EQ(r.status, 130);
        EXPECT_EQ(r.err, "kob: interrupted: the extraction was cancelled; '" + dest.string() +
                             "/DATA/big.bin' " + c.state + "\n");
        EXPECT_EQ(readFile(dest / "DATA/a.txt"), bytesOf("first"));
        if (c.state == "was not created") {
            EXPECT_EQ(namesIn(dest / "DATA"), (std::set<std::string>{"a.txt"}));
            writeFile(dest / "DATA/big.bin", "old big");
        } else {
            EXPECT_EQ(namesIn(dest / "DATA"), (std::set<std::string>{"a.txt", "big.bin"}));
            EXPECT_EQ(readFile(dest / "DATA/big.bin"), bytesOf("old big"));
        }
    }
}

}  // namespace
}  // namespace kob
