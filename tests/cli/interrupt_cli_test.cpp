// `kob pack` and `kob extract` ended by SIGINT, SIGTERM or SIGHUP half-way through their output:
// the temporary file goes, the line says what was cancelled, the old file stays, and the process
// ends by the signal (the shell shows 128 + its number).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "support/run_command.h"
#include "support/temp_dir.h"

// Runs the kob executable as a child process, lets it reach a known point in its work, and signals
// it there. `interruptAtPause` does the process work: it points KOB_TEST_PAUSE at a marker file,
// polls until that file exists, sends the signal, reaps the child and reads its stderr from a
// file. The tests pass the result to `expectEndedBy` and compare folder contents through
// `namesIn`. The child's environment is copied from `environ` and not changed in this process, so
// runs leave nothing behind for one another.
extern char** environ;

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::readFile;
using test::writeFile;
using Bytes = std::vector<std::uint8_t>;

// `waitStatus` is the raw value from waitpid, to be read with the W* macros. Its default 0 means a
// normal exit, so a failed spawn also fails `expectEndedBy`.
struct Interrupted {
    int waitStatus = 0;
    std::string err;
};

// Runs kob with `args` until it reaches its pause point, sends it `signal`, and waits for it.
Interrupted interruptAtPause(const std::vector<std::string>& args, int signal) {
    // A folder of its own keeps the marker and the captured stderr out of the folders whose names
    // the tests compare.
    test::TempDir scratch;
    const fs::path marker = scratch / "paused";
    const fs::path err = scratch / "err";
    std::vector<std::string> words = {KOB_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `words`, so `words` must not change from here until the
    // spawn.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = {"KOB_TEST_PAUSE=" + marker.string()};
    for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);

    // The child starts with the three signals at their defaults, whatever this process does.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    // An empty mask, because a signal blocked here would stay blocked in the child and the last
    // waitpid would hang. The attribute keeps a copy, so `signals` can be refilled below.
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // Without these flags posix_spawn ignores the mask and the defaults set above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    EXPECT_EQ(spawned, 0);

    Interrupted result;
    // EXPECT_EQ does not stop the function, and going on with pid -1 would make kill address every
    // process it may signal.
    if (spawned != 0) return result;
    // Waits for the pause, not for a time: a child that ends first has no pause point.
    bool ended = false;
    // 60000 waits of 5 ms give the child at least 300 seconds before it counts as stalled.
    for (int waited = 0; !fs::exists(marker); ++waited) {
        if (::waitpid(pid, &result.waitStatus, WNOHANG) == pid || waited == 60000) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(ended) << "kob ended or stalled before its pause point";
    // A paused child is signalled and reaped, which fills `waitStatus`. Otherwise waitpid returns
    // 0 only for a child that still runs, which is killed. One that ended was reaped in the loop
    // and gives -1, so its pid, perhaps reused by now, gets no signal.
    if (!ended) {
        ::kill(pid, signal);
        ::waitpid(pid, &result.waitStatus, 0);
    } else if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::ifstream in(err, std::ios::binary);
    result.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

// A set, since directory_iterator promises no order.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void expectEndedBy(const Interrupted& r, int signal) {
    EXPECT_TRUE(WIFSIGNALED(r.waitStatus) && WTERMSIG(r.waitStatus) == signal)
        << "wait status " << r.waitStatus << ", expected signal " << signal;
}

TEST(InterruptCli, PackRemovesItsTemporaryFileAndKeepsTheArchive) {
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "first");
    writeFile(dir / "src/b.txt", "second");
    writeFile(dir / "game.kob", "old archive");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // The first name has an old file to keep, the second has none. Neither run may change the
        // folder, so each signal starts from the same state.
        for (const std::string archive : {"game.kob", "new.kob"}) {
            const fs::path path = dir / archive;
            const auto r =
                interruptAtPause({"pack", (dir / "src").string(), "-o", path.string()}, signal);
            expectEndedBy(r, signal);
            const std::string state = archive == "game.kob" ? "is unchanged" : "was not created";
            EXPECT_EQ(r.err, "kob: interrupted: the build was cancelled; archive '" +
                                 path.string() + "' " + state + "\n");
            // Comparing the whole set finds a leftover temporary file whatever its name is.
            EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"game.kob", "src"}));
            EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("old archive"));
        }
    }
}

TEST(InterruptCli, ExtractLeavesNoPartialFile) {
    test::TempDir dir;
    Bytes big(3u << 20);
    // Neighbouring bytes differ by 7, or by 8 where i / 251 steps up (index 250 gives 214, index
    // 251 gives 222), so the file has no runs.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    writeFile(dir / "src/a.txt", "first");
    writeFile(dir / "src/big.bin", big);
    const fs::path archive = dir / "x.kob";
    // Packed with the seam unset: it pauses nothing.
    ASSERT_EQ(test::runCommand("\"$KOB\" pack " + test::quotedPath(dir / "src") + " -o " +
                               test::quotedPath(archive))
                  .status,
              0);
    const fs::path dest = dir / "dest";
    struct Case {
        std::vector<std::string> args;
        std::string state;
    };
    // The order matters: the second case needs the complete "old big" file that the loop writes
    // after the first.
    const Case cases[] = {
        {{"extract", archive.string(), "-C", dest.string()}, "was not created"},
        {{"extract", "--force", archive.string(), "-C", dest.string()}, "is unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const auto r = interruptAtPause(c.args, SIGINT);
        expectEndedBy(r, SIGINT);
        EXPECT_EQ(r.err, "kob: interrupted: the extraction was cancelled; '" +
                             (dest / "DATA/big.bin").string() + "' " + c.state + "\n");
        // The entry before the big one is complete; the big one left nothing of its own.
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
