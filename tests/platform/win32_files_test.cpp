// Windows' own rules for the files of a build: a file another program holds without sharing,
// an archive another program holds open, hidden by attribute rather than by a leading dot, and
// the archive recognised by its volume serial number and file index.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "pack/build_archive.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::readFile;
using test::writeFile;

// Holds `path` open for writing, sharing nothing with anyone, while it lives.
class ExclusiveHold {
  public:
    // The share mode of 0 makes other opens of the file fail while this handle lives.
    // OPEN_EXISTING creates nothing, so a missing file, or one already open elsewhere in a
    // conflicting way, leaves held() false.
    explicit ExclusiveHold(const fs::path& path)
        : handle_(::CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~ExclusiveHold() {
        if (held()) ::CloseHandle(handle_);
    }
    // A copy would close the same handle a second time.
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null, so a null check would take
    // a failed open for a success.
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

BuildRequest requestFor(const test::TempDir& dir) {
    BuildRequest r;
    r.sourceFolder = (dir / "DATA").string();
    r.archivePath = (dir / "game.kob").string();
    return r;
}

// Keeps the order of the report, so a comparison with a list checks the order as well as the
// names.
std::vector<std::string> entryNames(const BuildReport& report) {
    std::vector<std::string> names;
    for (const AddedEntry& e : report.entries) names.push_back(e.name);
    return names;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // The directory iterator promises no order, so the names are sorted for comparison with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Win32Files, SourceHeldWithoutSharingIsSkippedWithItsPath) {
    test::TempDir dir;
    writeFile(dir / "DATA/a.txt", "a");
    writeFile(dir / "DATA/locked.bin", "b");
    const ExclusiveHold hold(dir / "DATA/locked.bin");
    // Without the hold the file would be readable and the test would prove nothing.
    ASSERT_TRUE(hold.held());

    const BuildReport report = buildArchive(requestFor(dir));
    // A source that cannot be opened does not fail the build: the archive is written with the
    // rest, and the file appears under problems with the system's reason.
    ASSERT_TRUE(report.written) << (report.failure ? report.failure->what() : "");
    EXPECT_EQ(entryNames(report), std::vector<std::string>{"DATA/a.txt"});
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].path.find("locked.bin"), std::string::npos);
    EXPECT_FALSE(report.problems[0].systemReason.empty());
}

TEST(Win32Files, ArchiveHeldOpenIsNotReplacedAndNothingIsLeftBehind) {
    test::TempDir dir;
    writeFile(dir / "DATA/a.txt", "new contents");
    writeFile(dir / "game.kob", "old archive");
    {
        // The inner block ends the hold before the archive is read back below; with it still in
        // place that read would be refused as well.
        const ExclusiveHold hold(dir / "game.kob");
        ASSERT_TRUE(hold.held());
        const BuildReport report = buildArchive(requestFor(dir));
        EXPECT_FALSE(report.written);
        ASSERT_TRUE(report.failure.has_value());
        // The message must name the archive, so the user can tell which file is in use.
        EXPECT_NE(std::string(report.failure->what()).find((dir / "game.kob").string()),
                  std::string::npos)
            << report.failure->what();
    }
    EXPECT_EQ(readFile(dir / "game.kob"), bytesOf("old archive"));
    // Any temporary file left by the failed build would show up here as an extra name.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"DATA", "game.kob"}));
}

TEST(Win32Files, HiddenAttributeLeavesOutADotNameDoesNot) {
    test::TempDir dir;
    writeFile(dir / "DATA/.config", "dot");
    writeFile(dir / "DATA/secret.txt", "hidden");
    writeFile(dir / "DATA/system.dat", "system");
    writeFile(dir / "DATA/cache/inside.txt", "in a hidden folder");
    ASSERT_TRUE(
        ::SetFileAttributesW((dir / "DATA/secret.txt").wstring().c_str(), FILE_ATTRIBUTE_HIDDEN));
    // The system attribute leaves a file out just as the hidden one does.
    ASSERT_TRUE(
        ::SetFileAttributesW((dir / "DATA/system.dat").wstring().c_str(), FILE_ATTRIBUTE_SYSTEM));
    // The file inside has no hidden attribute of its own; it is left out because its folder is
    // hidden.
    ASSERT_TRUE(::SetFileAttributesW((dir / "DATA/cache").wstring().c_str(),
                                     FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));

    const BuildReport report = buildArchive(requestFor(dir));
    ASSERT_TRUE(report.written) << (report.failure ? report.failure->what() : "");
    EXPECT_EQ(entryNames(report), std::vector<std::string>{"DATA/.config"});
}

TEST(Win32Files, ArchiveInsideItsSourceIsNotPackedIntoItself) {
    test::TempDir dir;
    writeFile(dir / "DATA/a.txt", "a");
    BuildRequest request = requestFor(dir);
    // Spelled differently from the walk's path, so only the file's identity can tell.
    request.archivePath = (dir / "DATA/../DATA/game.kob").string();
    // The first run starts with no archive in the folder. The second finds the one the first made
    // there and must still pack a.txt alone.
    for (int run = 0; run < 2; ++run) {
        const BuildReport report = buildArchive(request);
        ASSERT_TRUE(report.written) << (report.failure ? report.failure->what() : "");
        EXPECT_EQ(entryNames(report), std::vector<std::string>{"DATA/a.txt"}) << "run " << run;
    }
    // The archive did land inside the source folder, with no temporary file beside it.
    EXPECT_EQ(namesIn(dir / "DATA"), (std::vector<std::string>{"a.txt", "game.kob"}));
}

}  // namespace
}  // namespace kob
