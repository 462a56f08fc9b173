// `kob pack` as scripts see it: exit status, summary, and one stderr line per problem.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

#include "support/run_command.h"
#include "support/system_text.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::quotedPath;
using test::readFile;
using test::runCommand;
using test::shellQuote;
using test::writeFile;

// Checks what a bare `pack DATA` falls back on. The command runs from inside the temporary folder
// because the default archive name is resolved against the current folder; without the `cd`,
// gamedata.kob would land wherever the tests were started.
TEST(PackCli, PacksWithDefaultsIntoTheCurrentFolder) {
    test::TempDir dir;
    writeFile(dir / "DATA/a.txt", "hello");
    const auto r = runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" pack DATA");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // `rfind(text, 0)` can match at position 0 alone, so this is a starts-with test. What the
    // summary prints after "read, " is left open.
    EXPECT_EQ(r.out.rfind("packed 1 entry into gamedata.kob (v1.3): 5 bytes read, ", 0), 0u)
        << r.out;
    // Version 3 by default: "hello" is stored under the prefix DATA.
    EXPECT_EQ(fs::file_size(dir / "gamedata.kob"), 16u + 5 + 1 + 2 + 10 + 12);
}

// Pins the version 1 layout by absolute offsets, so format, method and prefix are all given and no
// default can shift them. Method 0 stores the data as it is, which makes the sizes known in
// advance.
TEST(PackCli, Version1StoredMatchesTheFormat) {
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "hello");
    writeFile(dir / "src/sub/b.bin", std::vector<std::uint8_t>{1, 2, 3});
    const auto r = runCommand("\"$KOB\" pack " + quotedPath(dir / "src") + " -o " +
                              quotedPath(dir / "v1.kob") + " --format 1 --method 0 --prefix DATA");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto archive = readFile(dir / "v1.kob");
    // The header takes 17 bytes and the data 5 + 3, so the table starts at 25. An entry is 2
    // bytes, the name and 8 bytes: 2 + 10 + 8 = 20 for the first, 2 + 14 + 8 = 24 for the second,
    // and 25 + 20 + 24 = 69.
    ASSERT_EQ(archive.size(), 69u);
    // The first name starts at 25 + 2 = 27 and the second at 45 + 2 = 47. The size has to be
    // asserted before this, because these iterators would run past the end of a shorter archive.
    EXPECT_EQ(std::string(archive.begin() + 27, archive.begin() + 37), "DATA/a.txt");
    EXPECT_EQ(std::string(archive.begin() + 47, archive.begin() + 61), "DATA/sub/b.bin");
}

#ifndef _WIN32  // symbolic links, FIFOs and sockets are POSIX's
// Exit status 1 means partial success: the archive is written without the skipped file. That sets
// it apart from status 2, where no archive comes out.
TEST(PackCli, SkippedFilesGiveExitOneAndALineEach) {
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "a");
    fs::create_symlink(dir / "nowhere", dir / "src/broken");
    const auto r = runCommand("\"$KOB\" pack " + quotedPath(dir / "src") + " -o " +
                              quotedPath(dir / "out.kob"));
    EXPECT_EQ(r.status, 1);
    // The whole of stderr is compared, so the line for the link, the closing count and their order
    // are all fixed, and an extra message fails the test.
    EXPECT_EQ(r.err, "kob: skipped '" + (dir / "src").string() +
                         "/broken': dangling symbolic link\n"
                         "kob: 1 file(s) or folder(s) skipped; see above\n");
    EXPECT_TRUE(fs::exists(dir / "out.kob"));
}
#endif

TEST(PackCli, NoArchiveGivesExitTwoAndKeepsTheOldOne) {
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "a");
    writeFile(dir / "old.kob", "old archive");
    struct Case {
        std::string args;
        std::string err;
    };
    const Case cases[] = {
        {quotedPath(dir / "missing") + " -o " + quotedPath(dir / "old.kob"),
         "kob: error: cannot read source folder '" + (dir / "missing").string() +
             "': " + test::notFoundText() + "\n"},
        {quotedPath(dir / "src") + " -o " + quotedPath(dir / "nofolder/old.kob"),
         "kob: error: cannot write archive '" + (dir / "nofolder/old.kob").string() +
             "': folder '" + (dir / "nofolder").string() + "' does not exist\n"},
        // More workers than a build runs; 2^32 - 1 of them failed as if memory were short.
        {quotedPath(dir / "src") + " -o " + quotedPath(dir / "old.kob") + " -j 257",
         "kob: error: --jobs: Value 257 not in range 0 to 256 (see kob --help)\n"},
        {quotedPath(dir / "src") + " -o " + quotedPath(dir / "old.kob") + " --jobs 4294967295",
         "kob: error: --jobs: Value 4294967295 not in range 0 to 256 (see kob --help)\n"},
    };
    for (const Case& c : cases) {
        const auto r = runCommand("\"$KOB\" pack " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readFile(dir / "old.kob"), bytesOf("old archive"));
    }
}

#ifndef _WIN32
// Every name in `folder` with the kind of thing it is, links not followed.
std::map<std::string, fs::file_type> kindsIn(const fs::path& folder) {
    std::map<std::string, fs::file_type> kinds;
    for (const auto& entry : fs::directory_iterator(folder)) {
        kinds[entry.path().filename().string()] = entry.symlink_status().type();
    }
    return kinds;
}

void makeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}
#endif

#ifndef _WIN32  // symbolic links, FIFOs and sockets are POSIX's
TEST(PackCli, AnArchivePathThatCannotBeReplacedIsRefusedBeforeTheWalk) {
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "a");
    // A walk would report this link; the refusals below come before any walk.
    fs::create_symlink(dir / "nowhere", dir / "src/broken");
    fs::create_directory(dir / "folder");
    writeFile(dir / "file", "f");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    makeSocket(dir / "socket");
    fs::create_symlink("/dev/null", dir / "null.kob");
    fs::create_symlink("folder", dir / "to-folder.kob");
    const auto before = kindsIn(dir.path());
    struct Case {
        std::string archive;
        std::string problem;
    };
    const Case cases[] = {
        {"folder", "cannot write archive 'folder': it is a folder"},
        {".", "cannot write archive '.': it is a folder"},
        {"", "no archive path given"},
        {"fifo", "cannot write archive 'fifo': it is a FIFO, not a regular file"},
        {"socket", "cannot write archive 'socket': it is a socket, not a regular file"},
        {"null.kob",
         "cannot write archive 'null.kob': it links to '/dev/null', a character device, not a "
         "regular file"},
        {"to-folder.kob", "cannot write archive 'to-folder.kob': it links to 'folder', a folder"},
        {"nofolder/x.kob",
         "cannot write archive 'nofolder/x.kob': folder 'nofolder' does not exist"},
        {"file/x.kob", "cannot write archive 'file/x.kob': 'file' is not a folder"},
    };
    for (const Case& c : cases) {
        const auto r = runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" pack src -o " +
                                  shellQuote(c.archive));
        EXPECT_EQ(r.status, 2) << c.archive;
        EXPECT_EQ(r.err, "kob: error: " + c.problem + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(kindsIn(dir.path()) == before) << c.archive;
    }
    // /dev/stdout into a pipe: a link to a link whose text ("pipe:[...]") names no path.
    if (fs::exists("/proc/self/fd")) {
        const auto r =
            runCommand("cd " + quotedPath(dir.path()) +
                       " && { \"$KOB\" pack src -o /dev/stdout; echo \"status $?\" >&2; } | cat");
        EXPECT_EQ(r.err,
                  "kob: error: cannot write archive '/dev/stdout': it leads to a FIFO, not a "
                  "regular file\nstatus 2\n");
    }
}
#endif

#ifndef _WIN32  // symbolic links, FIFOs and sockets are POSIX's
TEST(PackCli, ALinkAtTheArchivePathIsFollowedAndItsTargetReplaced) {
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "hello");
    writeFile(dir / "real/game.kob", "old archive");
    fs::create_symlink("real/game.kob", dir / "game.kob");
    fs::create_symlink("real/new.kob", dir / "new.kob");
    for (const std::string archive : {"game.kob", "new.kob", "plain.kob"}) {
        const auto r =
            runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" pack src -o " + archive);
        EXPECT_EQ(r.status, 0) << archive << ": " << r.err;
    }
    EXPECT_EQ(fs::read_symlink(dir / "game.kob"), "real/game.kob");
    EXPECT_EQ(fs::read_symlink(dir / "new.kob"), "real/new.kob");
    EXPECT_EQ(readFile(dir / "real/game.kob"), readFile(dir / "plain.kob"));
    EXPECT_EQ(readFile(dir / "real/new.kob"), readFile(dir / "plain.kob"));
    EXPECT_TRUE(kindsIn(dir / "real") ==
                (std::map<std::string, fs::file_type>{{"game.kob", fs::file_type::regular},
                                                      {"new.kob", fs::file_type::regular}}));
}
#endif

#ifndef _WIN32  // ulimit is POSIX's
TEST(PackCli, FullDiskGivesExitTwoAndKeepsTheOldOne) {
    test::TempDir dir;
    writeFile(dir / "src/big.bin", std::vector<std::uint8_t>(4u << 20, 1));
    writeFile(dir / "old.kob", "old archive");
    // ulimit -f counts 1024-byte blocks: writes beyond 1 MiB fail as on a full disk.
    const auto r = runCommand("ulimit -f 1024; \"$KOB\" pack " + quotedPath(dir / "src") + " -o " +
                              quotedPath(dir / "old.kob") + " --format 1 --method 0");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kob: error: cannot write archive '" + (dir / "old.kob").string() +
                         "': File too large\n");
    EXPECT_EQ(readFile(dir / "old.kob"), bytesOf("old archive"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}
#endif

#ifndef _WIN32  // ulimit is POSIX's
TEST(PackCli, FewHandlesAllowedStillPackEveryFile) {
    // Under a small limit of open files, folders kept open for their files once took the
    // handles that the walk needed to list the next folders, and most files were skipped.
    test::TempDir dir;
    for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 3; ++j)
            writeFile(dir / "src" / ("d" + std::to_string(i)) / ("e" + std::to_string(j)) / "a.txt",
                      "x");
    }
    for (const char* jobs : {"1", "2"}) {
        const auto r = runCommand("ulimit -n 24; \"$KOB\" pack " + quotedPath(dir / "src") +
                                  " -o " + quotedPath(dir / "a.kob") + " --jobs " + jobs);
        EXPECT_EQ(r.status, 0) << jobs << ": " << r.err;
        EXPECT_EQ(r.out.rfind("packed 90 entries into ", 0), 0u) << jobs << ": " << r.out;
    }
}
#endif

#ifndef _WIN32  // ulimit is POSIX's
TEST(PackCli, StoredArchiveTooLargeForTheListedFilesGivesExitTwoAtOnce) {
    // Two sparse files of 1.5 GiB: stored, they cannot fit. Writes are limited to 1 MiB, so a
    // build that started writing fails on that instead.
    test::TempDir dir;
    writeFile(dir / "old.kob", "old archive");
    for (const char* name : {"src/a.bin", "src/b.bin"}) {
        writeFile(dir / name, "");
        try {
            fs::resize_file(dir / name, std::uint64_t{3} << 29);
        } catch (const fs::filesystem_error& e) {
            GTEST_SKIP() << "the file system cannot hold large sparse files: " << e.what();
        }
    }
    const auto r = runCommand("ulimit -f 1024; \"$KOB\" pack " + quotedPath(dir / "src") + " -o " +
                              quotedPath(dir / "old.kob") + " --format 2 --method 0");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kob: error: archive '" + (dir / "old.kob").string() +
                         "' would be 3221225537 bytes long with the files listed, stored as they "
                         "are; an archive stays below 2 GiB\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(dir / "old.kob"), bytesOf("old archive"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}
#endif

#ifndef _WIN32  // ulimit is POSIX's
TEST(PackCli, ATreeDeeperThanNamesFitIsNotFollowedDownOnASmallStack) {
    // 1400 levels went down a stack frame each and ended in a crash with a 1 MiB stack; the
    // walk stops where no entry name fits, and verify --against, walking alike, says the same.
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "a");
    // Made from inside src: the whole path is longer than std::filesystem takes here.
    ASSERT_EQ(runCommand("cd " + quotedPath(dir / "src") +
                         " && d=$(printf 'x/%.0s' $(seq 1400)) && mkdir -p \"$d\" &&"
                         " echo d > \"$d/f.txt\"")
                  .status,
              0);
    std::string notEntered = (dir / "src").string();
    for (int level = 1; level <= 127; ++level) notEntered += "/x";
    const std::string skipped = "kob: skipped " + quotedPath(notEntered) +
                                ": its files' entry names would be longer than the 259 bytes an "
                                "archive holds; not entered\n";
    const std::string small = "ulimit -s 1024 && \"$KOB\" ";
    const std::string archive = quotedPath(dir / "a.kob");
    auto r = runCommand(small + "pack " + quotedPath(dir / "src") + " -o " + archive);
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 300);
    EXPECT_EQ(r.err, skipped + "kob: 1 file(s) or folder(s) skipped; see above\n");
    r = runCommand(small + "verify " + archive + " --against " + quotedPath(dir / "src"));
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 300);
    EXPECT_EQ(r.err.rfind(skipped, 0), 0u) << r.err.substr(0, 300);
}
#endif

#ifndef _WIN32  // a name that is no UTF-8 ("\xFF") exists on POSIX only
TEST(PackCli, Utf8NamesChangeNoByteOnPosixAndReadBackAlike) {
    // POSIX names are bytes: with or without --utf8-names they are recorded as they are, UTF-8
    // or not, and every reading command takes the flag and finds the same names.
    test::TempDir dir;
    const std::vector<std::string> names = {"caf\xC3\xA9/\xE2\x82\xAC.txt", "\xFF.bin", "a.txt"};
    for (const std::string& name : names) writeFile(dir / "src" / name, name);
    for (const char* format : {"1", "3"}) {
        const std::string pack =
            "\"$KOB\" pack " + quotedPath(dir / "src") + " --method 1 --format " + format + " -o ";
        ASSERT_EQ(runCommand(pack + quotedPath(dir / "bytes.kob")).status, 0) << format;
        const auto r = runCommand(pack + quotedPath(dir / "utf8.kob") + " --utf8-names");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(dir / "bytes.kob"), readFile(dir / "utf8.kob")) << format;
    }
    const std::string archive = quotedPath(dir / "utf8.kob") + " --utf8-names";
    const auto list = runCommand("\"$KOB\" list " + archive);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("  DATA/caf\xC3\xA9/\xE2\x82\xAC.txt\n"), std::string::npos)
        << list.out;
    const auto extract =
        runCommand("\"$KOB\" extract " + archive + " -C " + quotedPath(dir / "out"));
    EXPECT_EQ(extract.status, 0) << extract.err;
    for (const std::string& name : names)
        EXPECT_EQ(readFile(dir / "out/DATA" / name), bytesOf(name));
    const auto verify =
        runCommand("\"$KOB\" verify " + archive + " --against " + quotedPath(dir / "src"));
    EXPECT_EQ(verify.status, 0) << verify.err;
}
#endif

#ifdef _WIN32
TEST(PackCli, CodePageNamesAreRecordedInItOrSkippedByName) {
    if (::GetACP() != 1252) GTEST_SKIP() << "the fixture's names are chosen for code page 1252";
    // e-acute is 0xE9 in code page 1252; alpha has no place there.
    test::TempDir dir;
    writeFile(dir / "src/caf\xC3\xA9.txt", "coffee");
    writeFile(dir / "src/\xCE\xB1.txt", "alpha");
    const std::string pack = "\"$KOB\" pack " + quotedPath(dir / "src") + " -o ";
    auto r = runCommand(pack + quotedPath(dir / "cp.kob"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kob: skipped '" + (dir / "src/\xCE\xB1.txt").string() +
                         "': its entry name has a character that the system's code page cannot "
                         "hold; pack with --utf8-names to keep it\n"
                         "kob: 1 file(s) or folder(s) skipped; see above\n");
    // Read in the code page the name is e-acute again; read as UTF-8 its one byte shows.
    const std::string cp = quotedPath(dir / "cp.kob");
    r = runCommand("\"$KOB\" list " + cp);
    EXPECT_NE(r.out.find("  DATA/caf\xC3\xA9.txt\n"), std::string::npos) << r.out;
    r = runCommand("\"$KOB\" list --utf8-names " + cp);
    EXPECT_NE(r.out.find("  DATA/caf\xE9.txt\n"), std::string::npos) << r.out;
    r = runCommand("\"$KOB\" extract " + cp + " -C " + quotedPath(dir / "out"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir / "out/DATA/caf\xC3\xA9.txt"), bytesOf("coffee"));

    // UTF-8 holds both, and reads back with the same flag.
    r = runCommand(pack + quotedPath(dir / "utf8.kob") + " --utf8-names");
    EXPECT_EQ(r.status, 0) << r.err;
    r = runCommand("\"$KOB\" list " + quotedPath(dir / "utf8.kob") + " --utf8-names");
    EXPECT_NE(r.out.find("  DATA/\xCE\xB1.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  DATA/caf\xC3\xA9.txt\n"), std::string::npos) << r.out;
}
#endif

#ifdef _WIN32
// An archive name that Windows takes for a device, or takes without its last dot or space, is
// refused before anything is written: kob names the file below its folder as it is, which would
// make a file that ordinary programs cannot open by that name.
TEST(PackCli, AnArchiveNameWindowsWouldMisreadIsRefused) {
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "a");
    fs::create_directories(dir / "out");
    const std::pair<std::string, std::string> cases[] = {
        {"NUL", "its component 'NUL' names a device on Windows"},
        {"con.kob", "its component 'con.kob' names a device on Windows"},
        {"COM\xC2\xB9.kob", "its component 'COM\xC2\xB9.kob' names a device on Windows"},
        {"game.kob.", "its component 'game.kob.' ends in a dot, which Windows drops"},
        {"game.kob ", "its component 'game.kob ' ends in a space, which Windows drops"},
    };
    for (const auto& [name, cause] : cases) {
        const fs::path archive = dir / ("out/" + name);
        const auto r =
            runCommand("\"$KOB\" pack " + quotedPath(dir / "src") + " -o " + quotedPath(archive));
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.err,
                  "kob: error: cannot write archive '" + archive.string() + "': " + cause + "\n");
        EXPECT_TRUE(fs::is_empty(dir / "out")) << name;
    }
}
#endif

#ifdef _WIN32
// A bare drive ("C:") is that drive's current folder: its files are read from there, not from
// the root of the drive.
TEST(PackCli, ABareDriveIsItsCurrentFolder) {
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "alpha");
    writeFile(dir / "src/sub/b.txt", "beta");
    const std::string drive = dir.path().root_name().string();
    const std::string inSource = "cd " + quotedPath(dir / "src") + " && \"$KOB\" ";
    auto r = runCommand(inSource + "pack " + drive + " -o " + quotedPath(dir / "d.kob"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = runCommand("\"$KOB\" list " + quotedPath(dir / "d.kob"));
    EXPECT_NE(r.out.find("  DATA/a.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  DATA/sub/b.txt\n"), std::string::npos) << r.out;
    r = runCommand(inSource + "verify " + quotedPath(dir / "d.kob") + " --against " + drive);
    EXPECT_EQ(r.status, 0) << r.err;
}
#endif

TEST(PackCli, ArgumentsOutsideTheCodePageArriveWhole) {
    // Greek and CJK letters: no ANSI code page holds both, so on Windows they must come from
    // the UTF-16 command line.
    test::TempDir dir;
    const std::string source =
        "\xCE\x94\xCE\xB5\xCE\xB4\xE6\x97\xA5";  // Delta epsilon delta, "sun"
    writeFile(dir / (source + "/a.txt"), "alpha");
    const fs::path archive = dir / "\xE6\xAA\x94.kob";
    // No --utf8-names is needed: the source folder's own name is not recorded, and the one entry
    // becomes DATA/a.txt. That is why stderr must stay empty below.
    auto r = runCommand("\"$KOB\" pack " + quotedPath(dir / source) + " -o " + quotedPath(archive));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_regular_file(archive));
    r = runCommand("\"$KOB\" list " + quotedPath(archive));
    EXPECT_EQ(r.status, 0) << r.err;
    // The listing opens with the archive path, so an argument damaged on its way in would show up
    // here as well.
    EXPECT_EQ(r.out.rfind(archive.string() + ": version 3", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  DATA/a.txt\n"), std::string::npos) << r.out;
}

TEST(PackCli, AsManyJobsAsABuildRunsPack) {
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "a");
    const auto r = runCommand("\"$KOB\" pack " + quotedPath(dir / "src") + " -o " +
                              quotedPath(dir / "out.kob") + " -j 256");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_regular_file(dir / "out.kob"));
}

// Each --exclude takes one pattern, word for word: a bracket expression is a pattern like any
// other, and the word after it is SOURCE again. Read as a list, "[abc]" once left out the file
// abc instead of a, b and c, "[ab]" nothing at all, and a SOURCE after the pattern was taken
// for another one.
TEST(PackCli, EachExcludeIsOnePatternAsGiven) {
    test::TempDir dir;
    for (const char* name : {"a", "b", "abc", "x.log"}) writeFile(dir / "src" / name, name);
    struct Case {
        std::string args;
        std::vector<std::string> packed;
    };
    const Case cases[] = {
        {"src --exclude " + shellQuote("[abc]"), {"abc", "x.log"}},
        {"src --exclude " + shellQuote("[ab]"), {"abc", "x.log"}},
        {"--exclude " + shellQuote("*.log") + " src", {"a", "abc", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove_all(dir / "out");
        const auto r = runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" pack " + c.args +
                                  " -o out.kob && \"$KOB\" extract out.kob -C out");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> packed;
        for (const auto& entry : fs::directory_iterator(dir / "out/DATA"))
            packed.push_back(entry.path().filename().string());
        std::sort(packed.begin(), packed.end());
        EXPECT_EQ(packed, c.packed);
    }
}

// verify and update take an --exclude as pack does, so that they see the same files: a bracket
// expression read as a list had verify name a and b missing, and update add them.
TEST(PackCli, VerifyAndUpdateTakeAnExcludeAsPackDoes) {
    test::TempDir dir;
    for (const char* name : {"a", "b", "abc"}) writeFile(dir / "src" / name, name);
    const std::string exclude = " --exclude " + shellQuote("[ab]");
    const std::string cd = "cd " + quotedPath(dir.path()) + " && \"$KOB\" ";
    auto r = runCommand(cd + "pack src -o out.kob" + exclude);
    ASSERT_EQ(r.status, 0) << r.err;
    r = runCommand(cd + "verify out.kob --against src" + exclude);
    EXPECT_EQ(r.status, 0) << r.err;
    r = runCommand(cd + "update out.kob --from src" + exclude);
    EXPECT_EQ(r.status, 0) << r.err;
    r = runCommand(cd + "list out.kob");
    EXPECT_EQ(r.out.find("DATA/a\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DATA/abc\n"), std::string::npos) << r.out;
}

TEST(PackCli, BadArgumentsGiveExitTwo) {
    test::TempDir dir;
    // In turn: no source folder, an unknown format, a job count that is no number, and an unknown
    // command. The wording is left open; some message on stderr is enough.
    for (const std::string args : {"pack", "pack . --format 4", "pack . --jobs x", "frobnicate"}) {
        const auto r = runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" " + args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err, "") << args;
    }
    // Two of the cases name a valid source, and the default output would be this file, so its
    // absence shows that the arguments were rejected before anything was written.
    EXPECT_FALSE(fs::exists(dir / "gamedata.kob"));
}

TEST(PackCli, HelpExplainsEveryOption) {
    const auto r = runCommand("\"$KOB\" pack --help");
    EXPECT_EQ(r.status, 0);
    // Help that was asked for goes to stdout with status 0, unlike the argument errors above. A
    // new option should be added to this list.
    for (const char* word : {"--output", "--prefix", "--method", "--format", "--exclude", "--jobs",
                             "--utf8-names", "Exit status"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace kob
