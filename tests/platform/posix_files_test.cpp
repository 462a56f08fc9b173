// The POSIX implementation of files and folders: what each call gives on the main paths, and
// which condition each reports when it fails. No test compares the system's error text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/folders.h"
#include "platform/input_file.h"
#include "platform/output_file_ops.h"
#include "platform/system_error.h"
#include "support/temp_dir.h"

namespace kob::platform {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::readFile;
using test::writeFile;

// Runs the platform layer's input, folder, output and error calls on real files, which the file
// tests make in a fresh temporary folder. Calls give 0 for success or a system error number, which
// createNewFile hands back through its last argument; failsWith passes that number to isCondition,
// so a test names a condition and not a number. Folder tests open one Handle and reach names
// relative to it. Results are checked by a second route, such as statusAt against listFolder, or
// reading the file back by its path.
bool failsWith(int error, Condition condition) {
    return isCondition(error, condition);
}

TEST(PosixInputFile, OpensAndDescribesEachKindWithoutWaiting) {
    test::TempDir dir;
    writeFile(dir / "file", "12345");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
    struct Case {
        const char* name;
        FileKind kind;
        std::uint64_t size;
    };
    for (const Case c : {Case{"file", FileKind::regular, 5}, Case{"folder", FileKind::folder, 0},
                         Case{"fifo", FileKind::fifo, 0}}) {
        InputFile file;
        ASSERT_EQ(file.open((dir / c.name).string()), 0) << c.name;
        FileStatus status;
        ASSERT_EQ(file.describe(status), 0) << c.name;
        EXPECT_EQ(status.kind, c.kind) << c.name;
        // Only a regular file's size is compared: the size a system gives for a folder depends on
        // the file system, so the 0 in the other two cases is a filler.
        if (c.kind == FileKind::regular) {
            EXPECT_EQ(status.size, c.size);
        }
        // The open file and its path must lead to the same identity, since callers can only tell
        // two files apart if both routes agree.
        FileStatus byPath;
        ASSERT_EQ(statusOf((dir / c.name).string(), byPath), 0);
        EXPECT_EQ(status.identity, byPath.identity) << c.name;
    }
    InputFile missing;
    EXPECT_TRUE(failsWith(missing.open((dir / "missing").string()), Condition::notFound));
    EXPECT_FALSE(missing.isOpen());
}

// Reaching the end early is a success with a smaller count, not an error. Of the ten bytes here,
// offset 7 with length 10 gives the three bytes "789", while offset 10, the end itself, and offset
// 50, beyond it, give none.
TEST(PosixInputFile, ReadAtReadsToTheCountOrTheEnd) {
    test::TempDir dir;
    writeFile(dir / "f", "0123456789");
    InputFile file;
    ASSERT_EQ(file.open((dir / "f").string()), 0);
    struct Case {
        std::uint64_t offset;
        std::size_t length;
        std::string expected;
    };
    for (const Case& c : {Case{0, 10, "0123456789"}, Case{3, 4, "3456"}, Case{7, 10, "789"},
                          Case{10, 4, ""}, Case{50, 1, ""}}) {
        std::string out(c.length, '#');
        // Starts at a count no case expects. If readAt left it unset, substr(0, 99) would return
        // the whole buffer with its '#' filler, and the cases that end early would fail.
        std::size_t done = 99;
        ASSERT_EQ(
            file.readAt(c.offset, reinterpret_cast<std::uint8_t*>(out.data()), c.length, done), 0);
        EXPECT_EQ(out.substr(0, done), c.expected) << c.offset << "+" << c.length;
    }
}

TEST(PosixInputFile, ReadsPiecesAndRewinds) {
    test::TempDir dir;
    writeFile(dir / "f", "abcdef");
    InputFile file;
    ASSERT_EQ(file.open((dir / "f").string()), 0);
    // Six bytes through a buffer of four: the reads give 4, then 2, then 0 at the end, still with
    // result 0. The position carries over from one read to the next.
    std::uint8_t piece[4];
    std::size_t got = 0;
    ASSERT_EQ(file.read(piece, got), 0);
    EXPECT_EQ(std::string(piece, piece + got), "abcd");
    ASSERT_EQ(file.read(piece, got), 0);
    EXPECT_EQ(std::string(piece, piece + got), "ef");
    ASSERT_EQ(file.read(piece, got), 0);
    EXPECT_EQ(got, 0u);
    // Rewinding has to work after the end was met, so that the same open file can be read a second
    // time from its first byte.
    ASSERT_EQ(file.rewind(), 0);
    ASSERT_EQ(file.read(piece, got), 0);
    EXPECT_EQ(std::string(piece, piece + got), "abcd");
}

TEST(PosixFolders, ListsNamesWithKindHiddenAndIdentity) {
    test::TempDir dir;
    writeFile(dir / "file", "x");
    writeFile(dir / ".hidden", "x");
    fs::create_directory(dir / "sub");
    fs::create_symlink("file", dir / "link");
    Handle folder;
    ASSERT_EQ(openFolder(dir.path().string(), folder), 0);
    std::vector<FolderEntry> entries;
    ASSERT_EQ(listFolder(folder.get(), entries), 0);
    // A system lists names in no fixed order, so they are sorted to be compared by index; '.'
    // sorts before the letters, which puts ".hidden" first.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    struct Expected {
        const char* name;
        FileKind kind;
        bool hidden;
    };
    const Expected expected[] = {{".hidden", FileKind::regular, true},
                                 {"file", FileKind::regular, false},
                                 {"link", FileKind::link, false},
                                 {"sub", FileKind::folder, false}};
    // Exactly four also means that "." and ".." are left out, and it keeps expected[i] within its
    // bounds in the loop.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].kind, expected[i].kind) << expected[i].name;
        EXPECT_EQ(entries[i].hidden, expected[i].hidden) << expected[i].name;
        FileStatus status;
        // With false the link itself is looked up. Following it would give the identity of "file",
        // which differs from the one listed for "link".
        ASSERT_EQ(statusAt(folder.get(), entries[i].name, false, status), 0);
        EXPECT_EQ(entries[i].identity, status.identity) << expected[i].name;
    }
    // A second listing of the same open folder starts again at the first name.
    std::vector<FolderEntry> again;
    ASSERT_EQ(listFolder(folder.get(), again), 0);
    EXPECT_EQ(again.size(), entries.size());
}

// A folder whose names take more than one read of the listing: every name comes once.
TEST(PosixFolders, ListsAFolderOfManyLongNamesWhole) {
    test::TempDir dir;
    std::set<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        // Each name has 61 to 63 characters, so the thousand come to 62890 bytes of names alone;
        // the number in front keeps them distinct.
        std::string name = std::to_string(i) + std::string(60, 'n');
        writeFile(dir / name, "");
        names.insert(std::move(name));
    }
    Handle folder;
    ASSERT_EQ(openFolder(dir.path().string(), folder), 0);
    std::vector<FolderEntry> entries;
    ASSERT_EQ(listFolder(folder.get(), entries), 0);
    // A multiset keeps repeats: a name given twice where one read ends and the next begins makes
    // the two sides differ, which a set would hide.
    std::multiset<std::string> listed;
    for (const FolderEntry& e : entries) {
        EXPECT_EQ(e.kind, FileKind::regular) << e.name;
        listed.insert(e.name);
    }
    EXPECT_EQ(listed, std::multiset<std::string>(names.begin(), names.end()));
}

TEST(PosixFolders, StatusFollowsLinksOnlyWhenAsked) {
    test::TempDir dir;
    writeFile(dir / "file", "four");
    fs::create_symlink("file", dir / "link");
    // This link exists but its target does not, so following it fails while reading it works.
    fs::create_symlink("missing", dir / "dangling");
    Handle folder;
    ASSERT_EQ(openFolder(dir.path().string(), folder), 0);
    FileStatus followed;
    FileStatus notFollowed;
    ASSERT_EQ(statusAt(folder.get(), "link", true, followed), 0);
    ASSERT_EQ(statusAt(folder.get(), "link", false, notFollowed), 0);
    EXPECT_EQ(followed.kind, FileKind::regular);
    EXPECT_EQ(followed.size, 4u);
    EXPECT_EQ(notFollowed.kind, FileKind::link);
    EXPECT_TRUE(failsWith(statusAt(folder.get(), "dangling", true, followed), Condition::notFound));
    // A regular file in the middle of a path is reported as not being a folder, which differs from
    // a name that is missing.
    EXPECT_TRUE(
        failsWith(statusOf((dir / "file/below").string(), followed), Condition::notAFolder));
    std::string target;
    // The target comes back as the text stored in the link, relative and unresolved, whether or
    // not anything is there.
    ASSERT_EQ(readLinkAt(folder.get(), "dangling", target), 0);
    EXPECT_EQ(target, "missing");
}

TEST(PosixFolders, ExtractionStepsNeverFollowALink) {
    test::TempDir dir;
    fs::create_directory(dir / "outside");
    // The link leads to a real folder, so the open further down can fail only because links are
    // refused. If it were followed, files meant for one folder would land in another.
    fs::create_symlink("outside", dir / "link");
    writeFile(dir / "file", "x");
    Handle root;
    ASSERT_EQ(openFolder(dir.path().string(), root), 0);
    EXPECT_EQ(makeFolderAt(root.get(), "made"), 0);
    // A second attempt reports that the name exists instead of succeeding, so a caller can tell a
    // folder it made from one it found.
    EXPECT_TRUE(failsWith(makeFolderAt(root.get(), "made"), Condition::exists));
    Handle made;
    EXPECT_EQ(openFolderAt(root.get(), "made", made), 0);
    EXPECT_TRUE(made.valid());
    Handle refused;
    const int throughLink = openFolderAt(root.get(), "link", refused);
    // POSIX systems differ in the error they give when a folder is opened without following links,
    // so either condition is accepted.
    EXPECT_TRUE(failsWith(throughLink, Condition::notAFolder) ||
                failsWith(throughLink, Condition::tooManyLinks))
        << throughLink;
    EXPECT_TRUE(failsWith(openFolderAt(root.get(), "file", refused), Condition::notAFolder));
    EXPECT_TRUE(failsWith(openFolderAt(root.get(), "missing", refused), Condition::notFound));
    // The same Handle went through three failed opens and must still hold nothing.
    EXPECT_FALSE(refused.valid());
    EXPECT_TRUE(failsWith(openFolder((dir / "file").string(), refused), Condition::notAFolder));
}

TEST(PosixOutput, NamedFileIsCreatedOnlyWhereNothingIs) {
    test::TempDir dir;
    writeFile(dir / "taken", "old");
    Handle folder;
    ASSERT_EQ(openFolder(dir.path().string(), folder), 0);
    int error = 0;
    EXPECT_EQ(createNewFile(folder.get(), "taken", error), kNoHandle);
    EXPECT_TRUE(failsWith(error, Condition::exists));
    // createNewFile returns a bare handle, or kNoHandle on failure; wrapping it in a Handle makes
    // sure it is closed.
    Handle file(createNewFile(folder.get(), "new", error));
    ASSERT_TRUE(file.valid());
    const auto bytes = bytesOf("hello world");
    ASSERT_EQ(writeAll(file.get(), bytes.data(), bytes.size()), 0);
    const auto patch = bytesOf("W");
    // The file goes from "hello world" to "hello World" with the byte at offset 6 patched, to
    // "hello Wo" when cut to 8 bytes, and to "hello Wo!" with the last write. That write must land
    // at offset 8: at the old position, 11, it would leave a gap of three zero bytes.
    ASSERT_EQ(writeAllAt(file.get(), 6, patch.data(), patch.size()), 0);
    ASSERT_EQ(truncateFile(file.get(), 8), 0);
    const auto tail = bytesOf("!");
    ASSERT_EQ(writeAll(file.get(), tail.data(), tail.size()), 0);  // goes on at the cut
    ASSERT_EQ(syncFile(file.get()), 0);
    EXPECT_EQ(readFile(dir / "new"), bytesOf("hello Wo!"));
}

TEST(PosixOutput, UnnamedFileIsSeenOnlyOnceNamed) {
    test::TempDir dir;
    writeFile(dir / "taken", "old");
    Handle folder;
    ASSERT_EQ(openFolder(dir.path().string(), folder), 0);
    Handle file(createUnnamedFile(folder.get()));
    if (!file.valid()) GTEST_SKIP() << "this system or file system makes no unnamed files";
    const auto bytes = bytesOf("data");
    ASSERT_EQ(writeAll(file.get(), bytes.data(), bytes.size()), 0);
    // The one entry counted is "taken"; the unnamed file holds data already but does not show in
    // the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // A refused name must leave both files intact: "taken" keeps its contents, and the unnamed
    // file can still be given another name on the next line.
    EXPECT_TRUE(failsWith(nameUnnamedFile(file.get(), folder.get(), "taken"), Condition::exists));
    ASSERT_EQ(nameUnnamedFile(file.get(), folder.get(), "named"), 0);
    EXPECT_EQ(readFile(dir / "named"), bytes);
    EXPECT_EQ(readFile(dir / "taken"), bytesOf("old"));
}

TEST(PosixOutput, RenameReplacesLinkRefusesAndRemoveRemoves) {
    test::TempDir dir;
    writeFile(dir / "a", "new");
    writeFile(dir / "b", "old");
    Handle folder;
    ASSERT_EQ(openFolder(dir.path().string(), folder), 0);
    EXPECT_TRUE(failsWith(linkAt(folder.get(), "a", folder.get(), "b"), Condition::exists));
    // "c" becomes a second name for the file of "a", so it outlives the rename of "a" and is there
    // to be removed. A link at "b" would spoil the rename test, since POSIX rename does nothing
    // when both names are the same file.
    ASSERT_EQ(linkAt(folder.get(), "a", folder.get(), "c"), 0);
    ASSERT_EQ(renameAt(folder.get(), "a", "b"), 0);
    EXPECT_EQ(readFile(dir / "b"), bytesOf("new"));
    EXPECT_FALSE(fs::exists(dir / "a"));
    ASSERT_EQ(removeAt(folder.get(), "c"), 0);
    EXPECT_FALSE(fs::exists(dir / "c"));
    EXPECT_TRUE(failsWith(removeAt(folder.get(), "c"), Condition::notFound));
    EXPECT_TRUE(failsWith(renameAt(folder.get(), "c", "d"), Condition::notFound));
}

TEST(PosixOutput, OwnershipTakesThePermissionsOfTheReplacedFile) {
    test::TempDir dir;
    Handle folder;
    ASSERT_EQ(openFolder(dir.path().string(), folder), 0);
    int error = 0;
    Handle file(createNewFile(folder.get(), "f", error));
    ASSERT_TRUE(file.valid());
    FileStatus before;
    ASSERT_EQ(statusOfHandle(file.get(), before), 0);
    // Only the mode differs from what the file has; user and group stay its own, so the test needs
    // no special rights.
    FileOwnership like = before.ownership;
    like.mode = 0640;
    ASSERT_EQ(adoptOwnership(file.get(), before.ownership, like), 0);
    FileStatus after;
    ASSERT_EQ(statusOfHandle(file.get(), after), 0);
    EXPECT_EQ(after.ownership.mode, 0640u);
    EXPECT_EQ(after.ownership.user, before.ownership.user);
    // The same identity afterwards shows that the file was changed in place and not replaced by a
    // new one.
    EXPECT_EQ(after.identity, before.identity);
}

// Each condition goes to a system number and back, then to the core's code. The core's codes are
// coarser: exists and ioFailure both become io.
TEST(PosixErrors, NumbersMapToTheCoreCodes) {
    struct Case {
        Condition condition;
        ErrorCode code;
    };
    for (const Case c :
         {Case{Condition::notFound, ErrorCode::notFound},
          Case{Condition::notAFolder, ErrorCode::notAFolder},
          Case{Condition::permissionDenied, ErrorCode::permission},
          Case{Condition::noSpace, ErrorCode::noSpace}, Case{Condition::exists, ErrorCode::io},
          Case{Condition::ioFailure, ErrorCode::io}}) {
        const int error = errorNumber(c.condition);
        EXPECT_NE(error, 0);
        EXPECT_TRUE(isCondition(error, c.condition));
        EXPECT_EQ(errorCodeFor(error), c.code) << static_cast<int>(c.condition);
        EXPECT_FALSE(errorText(error).empty());
    }
    // 0 stands for success, so it must not match a failure.
    EXPECT_FALSE(isCondition(0, Condition::notFound));
    EXPECT_FALSE(isCondition(errorNumber(Condition::exists), Condition::notFound));
}

}  // namespace
}  // namespace kob::platform
