// The source walk: entry names, order, what is left out, and what is reported.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "archive/error.h"
#include "pack/source_file.h"
#include "pack/source_walk.h"
#include "platform/folders.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::writeFile;

// Keeps the order of `files()`, so the tests that compare against a literal list check the walk's
// order and its completeness in one step: an extra, missing or swapped entry fails alike.
std::vector<std::string> entryNames(const SourceWalker& walker) {
    std::vector<std::string> names;
    for (const SourceFile& f : walker.files()) names.push_back(f.entryName);
    return names;
}

// Builds a walker with the remaining options at their defaults, runs it and hands it back with its
// files and problems filled in. An `Error` from constructing or walking passes through to the
// caller, which the test for missing sources relies on.
SourceWalker walked(const std::string& source, const std::string& prefix,
                    std::vector<std::string> excludes = {}) {
    WalkOptions options;
    options.sourceFolder = source;
    options.namePrefix = prefix;
    options.excludes = std::move(excludes);
    SourceWalker walker(std::move(options));
    walker.walk();
    return walker;
}

// The entry name is the prefix, one "/" and the path below the source, with no tidying: an empty
// prefix leaves a leading slash, and "DATA/" gives "DATA//a.txt". A trailing slash on the source
// doubles only in the path used for reading; the entry name stays "DATA/a.txt".
TEST(Walk, NamesAndPathsFollowPrefixAndSourceTextVerbatim) {
    test::TempDir dir;
    writeFile(dir / "DATA/a.txt", "a");
    const std::string source = (dir / "DATA").string();
    struct Case {
        std::string source;
        std::string prefix;
        std::string readPath;
        std::string entryName;
    };
    const Case cases[] = {
        {source, "DATA", source + "/a.txt", "DATA/a.txt"},
        {source, "", source + "/a.txt", "/a.txt"},
        {source, "DATA/", source + "/a.txt", "DATA//a.txt"},
        {source, "pak/main", source + "/a.txt", "pak/main/a.txt"},
        {source + "/", "DATA", source + "//a.txt", "DATA/a.txt"},
    };
    for (const Case& c : cases) {
        const SourceWalker walker = walked(c.source, c.prefix);
        // An assertion rather than an expectation, because the lines below index element 0 and
        // must not run on an empty list.
        ASSERT_EQ(walker.files().size(), 1u) << c.prefix;
        EXPECT_EQ(walker.files()[0].sourcePath, c.readPath);
        EXPECT_EQ(walker.files()[0].entryName, c.entryName);
    }
}

TEST(Walk, DepthFirstInCaseFoldedOrder) {
#ifdef _WIN32
    GTEST_SKIP() << "\"a.txt\" and \"A.txt\" need a file system that tells case apart";
#endif
    test::TempDir dir;
    for (const char* name : {"b.txt", "a.txt", "A.txt", "Z.txt", "_x.txt", "sub/c.txt",
                             "sub/deeper/d.txt", "Sub2/e.txt", "empty/"}) {
        if (std::string_view(name).ends_with('/')) {
            fs::create_directories(dir / name);
        } else {
            writeFile(dir / name, name);
        }
    }
    EXPECT_EQ(entryNames(walked(dir.path().string(), "DATA")),
              (std::vector<std::string>{"DATA/A.txt", "DATA/a.txt", "DATA/b.txt", "DATA/sub/c.txt",
                                        "DATA/sub/deeper/d.txt", "DATA/Sub2/e.txt", "DATA/Z.txt",
                                        "DATA/_x.txt"}));
}

#ifndef _WIN32  // FIFOs and dot-names as hidden are POSIX's; Windows' rules are in win32_files_test
TEST(Walk, HiddenAndSystemEntriesAreLeftOutQuietly) {
    test::TempDir dir;
    writeFile(dir / "keep.txt", "k");
    writeFile(dir / ".hidden", "h");
    writeFile(dir / ".git/config", "c");
    writeFile(dir / "sub/.also-hidden", "h");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // would block if opened
    const SourceWalker walker = walked(dir.path().string(), "DATA");
    EXPECT_EQ(entryNames(walker), (std::vector<std::string>{"DATA/keep.txt"}));
    EXPECT_TRUE(walker.problems().empty());
}
#endif

#ifndef _WIN32  // symbolic links need a privilege on Windows
TEST(Walk, LinksAreFollowedLoopsAndDanglingLinksReported) {
    test::TempDir dir;
    writeFile(dir / "src/real/file.txt", "f");
    fs::create_symlink(dir / "src/real/file.txt", dir / "src/linked.txt");
    fs::create_directory_symlink(dir / "src", dir / "src/real/loop");
    fs::create_symlink(dir / "nowhere", dir / "src/dangling");
    const SourceWalker walker = walked((dir / "src").string(), "D");
    EXPECT_EQ(entryNames(walker), (std::vector<std::string>{"D/linked.txt", "D/real/file.txt"}));
    ASSERT_EQ(walker.problems().size(), 2u);
    EXPECT_EQ(walker.problems()[0].path, (dir / "src").string() + "/dangling");
    EXPECT_EQ(walker.problems()[0].cause, "dangling symbolic link");
    EXPECT_EQ(walker.problems()[1].path, (dir / "src").string() + "/real/loop");
    EXPECT_NE(walker.problems()[1].cause.find("loop"), std::string::npos);
}

// An encoding of entry names that spells the UTF-8 character `from` in the bytes `to`, as a
// code page does.
std::function<std::optional<std::string>(std::string_view, NameEncoding)> respelling(
    std::string from, std::string to) {
    return [from, to](std::string_view path, NameEncoding) -> std::optional<std::string> {
        std::string out(path);
        for (std::size_t at; (at = out.find(from)) != std::string::npos;)
            out.replace(at, from.size(), to);
        return out;
    };
}

TEST(Walk, WhatIsSkippedCarriesTheEntryNameItWouldHave) {
    // verify tells an entry below what the walk could not read by these names, so they must be
    // spelt as the entries are, where a code page spells a name in other bytes than its path.
    test::TempDir dir;
    writeFile(dir / "src/k\xC3\xB6r/file.txt", "f");
    fs::create_directory_symlink(dir / "src", dir / "src/k\xC3\xB6r/loop");
    fs::create_symlink(dir / "nowhere", dir / "src/k\xC3\xB6r/gone");
    WalkOptions options;
    options.sourceFolder = (dir / "src").string();
    options.namePrefix = "D";
    options.entryNameOf = respelling("\xC3\xB6", "\xF6");
    SourceWalker walker(std::move(options));
    walker.walk();
    EXPECT_EQ(entryNames(walker), (std::vector<std::string>{"D/k\xF6r/file.txt"}));
    ASSERT_EQ(walker.problems().size(), 2u);
    EXPECT_EQ(walker.problems()[0].path, (dir / "src").string() + "/k\xC3\xB6r/gone");
    EXPECT_EQ(walker.problems()[0].entryName, "D/k\xF6r/gone");
    EXPECT_EQ(walker.problems()[1].entryName, "D/k\xF6r/loop");
}
#endif

TEST(Walk, WithoutSizesFilesAreTakenAsListedAndTheRestAsBefore) {
    // The same files, order and problems either way; only the sizes are left to the read. A
    // file to skip (the archive) is still known by the identity its listing gives.
    test::TempDir dir;
    writeFile(dir / "src/b.bin", std::vector<std::uint8_t>(300, 1));
    writeFile(dir / "src/A/c.txt", "cc");
    writeFile(dir / "src/game.kob", "archive");
#ifndef _WIN32  // a dot-name is hidden on POSIX; links need a privilege on Windows
    writeFile(dir / "src/.hidden", "h");
    fs::create_symlink(dir / "src/b.bin", dir / "src/link.bin");
    fs::create_symlink(dir / "nowhere", dir / "src/dangling");
#endif
    platform::FileStatus archive;
    ASSERT_EQ(platform::statusOf((dir / "src/game.kob").string(), archive), 0);
    std::vector<std::vector<std::string>> names;
    std::vector<std::size_t> problems;
    for (const bool sizes : {true, false}) {
        WalkOptions options;
        options.sourceFolder = (dir / "src").string();
        options.namePrefix = "D";
        options.skipIdentities = {archive.identity};
        options.lookAtSizes = sizes;
        SourceWalker walker(std::move(options));
        walker.walk();
        names.push_back(entryNames(walker));
        problems.push_back(walker.problems().size());
        for (const SourceFile& f : walker.files()) {
            EXPECT_EQ(f.sizeKnown, sizes) << f.entryName;
            const std::uint64_t listed = f.entryName == "D/A/c.txt" ? 2 : 300;
            EXPECT_EQ(f.size, sizes ? listed : 0) << f.entryName;
        }
    }
#ifdef _WIN32
    const std::vector<std::string> expected{"D/A/c.txt", "D/b.bin"};
#else
    const std::vector<std::string> expected{"D/A/c.txt", "D/b.bin", "D/link.bin"};
#endif
    EXPECT_EQ(names[0], expected);
    EXPECT_EQ(names[1], expected);
    EXPECT_EQ(problems[1], problems[0]);
}

TEST(Walk, EntriesThatVanishAfterTheListingAreReported) {
    // Between reading a folder's names and looking at each, files and folders go away; each
    // is reported, in walk order, and the walk goes on.
    test::TempDir dir;
    for (const char* name : {"a.txt", "b.txt", "d/e.txt", "sub/c.txt", "sub/f.txt"})
        writeFile(dir / "src" / name, name);
    const std::string source = (dir / "src").string();
    WalkOptions options;
    options.sourceFolder = source;
    options.namePrefix = "D";
    SourceWalker walker(std::move(options));
    std::vector<std::string> listed;
    // The hook runs once a folder's names are read but before they are looked at, which makes the
    // race repeatable: what it deletes is still in the list the walk is working through.
    walker.setListedHook([&](const std::string& folder) {
        listed.push_back(folder);
        if (folder == source) {
            fs::remove(dir / "src/b.txt");
            fs::remove_all(dir / "src/d");
        } else if (folder == source + "/sub") {
            fs::remove(dir / "src/sub/c.txt");
        }
    });
    walker.walk();
    // "d" is gone before the walk can open it, so the hook is never called for it. It yields one
    // problem for the folder itself and none for "d/e.txt", whose name was never read.
    EXPECT_EQ(listed, (std::vector<std::string>{source, source + "/sub"}));
    EXPECT_EQ(entryNames(walker), (std::vector<std::string>{"D/a.txt", "D/sub/f.txt"}));
    std::vector<std::pair<std::string, std::string>> problems;
    for (const SkippedPath& p : walker.problems()) problems.emplace_back(p.path, p.message());
    const std::string vanished = "vanished after its folder was listed";
    EXPECT_EQ(problems, (std::vector<std::pair<std::string, std::string>>{
                            {source + "/b.txt", vanished},
                            {source + "/d", vanished},
                            {source + "/sub/c.txt", vanished}}));
}

TEST(Walk, ANameTheEncodingCannotHoldIsSkippedAndNamed) {
    // A stand-in for a Windows code page: it holds no "\xC3\xA9" (e-acute in UTF-8) and
    // records "\xC3\xB6" (o-umlaut) as the single byte 0xF6. The whole composed name is
    // converted, prefix included, and the converted bytes are what the entry records.
    test::TempDir dir;
    for (const char* name : {"ok.txt", "caf\xC3\xA9.txt", "k\xC3\xB6r/a.txt", "skip/\xC3\xA9"})
        writeFile(dir / ("src/" + std::string(name)), "x");
    std::vector<NameEncoding> seen;
    WalkOptions options;
    options.sourceFolder = (dir / "src").string();
    options.namePrefix = "D";
    options.excludes = {"skip"};
    options.nameEncoding = NameEncoding::utf8;
    options.entryNameOf = [&](std::string_view path,
                              NameEncoding encoding) -> std::optional<std::string> {
        seen.push_back(encoding);
        std::string out(path);
        if (out.find("\xC3\xA9") != std::string::npos) return std::nullopt;
        for (std::size_t at; (at = out.find("\xC3\xB6")) != std::string::npos;)
            out.replace(at, 2, "\xF6");
        return out;
    };
    SourceWalker walker(std::move(options));
    walker.walk();
    EXPECT_EQ(entryNames(walker), (std::vector<std::string>{"D/k\xF6r/a.txt", "D/ok.txt"}));
    EXPECT_EQ(seen, std::vector<NameEncoding>(3, NameEncoding::utf8));  // excluded: not asked
    ASSERT_EQ(walker.problems().size(), 1u);
    EXPECT_EQ(walker.problems()[0].path, (dir / "src").string() + "/caf\xC3\xA9.txt");
    EXPECT_EQ(walker.problems()[0].message(), "its entry name cannot be written as UTF-8");
    EXPECT_EQ(walker.problems()[0].code, ErrorCode::limit);

    // The cause in the code page says what to do about it.
    WalkOptions codePage;
    codePage.sourceFolder = (dir / "src").string();
    codePage.namePrefix = "D";
    codePage.entryNameOf = [](std::string_view, NameEncoding) { return std::nullopt; };
    SourceWalker refusing(std::move(codePage));
    refusing.walk();
    EXPECT_TRUE(refusing.files().empty());
    ASSERT_EQ(refusing.problems().size(), 4u);
    EXPECT_EQ(refusing.problems()[0].message(),
              "its entry name has a character that the system's code page cannot hold; pack "
              "with --utf8-names to keep it");
}

#ifndef _WIN32  // no name on Windows holds a backslash
TEST(Walk, ANameThatExtractionRefusesIsSkippedAndNamed) {
    // The whole entry name is judged as extraction judges it: a backslash in a file's name or
    // in a folder's refuses each file, while "C:" inside a name is no drive letter.
    test::TempDir dir;
    for (const char* name : {"ok.txt", "b\\c", "x\\y/z.txt", "C:d"})
        writeFile(dir / ("src/" + std::string(name)), "x");
    const std::string source = (dir / "src").string();
    const SourceWalker walker = walked(source, "DATA");
    EXPECT_EQ(entryNames(walker), (std::vector<std::string>{"DATA/C:d", "DATA/ok.txt"}));
    std::vector<std::pair<std::string, std::string>> problems;
    for (const SkippedPath& p : walker.problems()) {
        problems.emplace_back(p.path, p.message());
        EXPECT_EQ(p.code, ErrorCode::limit);
    }
    const std::string refused = ": holds a backslash; extraction would refuse it";
    EXPECT_EQ(problems, (std::vector<std::pair<std::string, std::string>>{
                            {source + "/b\\c", "entry name 'DATA/b\\\\c'" + refused},
                            {source + "/x\\y/z.txt", "entry name 'DATA/x\\\\y/z.txt'" + refused}}));
}
#endif

// A source that cannot be walked at all throws, unlike trouble with a single entry below it, which
// is recorded in `problems()` while the walk continues.
TEST(Walk, MissingOrNonFolderSourceIsAnError) {
    test::TempDir dir;
    writeFile(dir / "file", "x");
    EXPECT_THROW(walked((dir / "missing").string(), "D"), Error);
    EXPECT_THROW(walked((dir / "file").string(), "D"), Error);
}

TEST(Walk, ExcludesWorkLikeTar) {
    struct Case {
        const char* pattern;
        const char* path;
        bool excluded;
    };
    const Case cases[] = {
        {"*.tmp", "a.tmp", true},           {"*.tmp", "sub/deep/a.tmp", true},
        {"*.tmp", "a.tmpx", false},         {"cache", "cache", true},
        {"cache", "sub/cache", true},       {"cache", "mycache", false},
        {"sub/*.bin", "sub/x.bin", true},   {"sub/*.bin", "top/sub/x.bin", true},
        {"sub/*.bin", "subx/x.bin", false}, {"*", "anything/at/all", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesExclude(c.pattern, c.path), c.excluded) << c.pattern << " on " << c.path;
    }
    test::TempDir dir;
    writeFile(dir / "keep.txt", "k");
    writeFile(dir / "x.tmp", "t");
    writeFile(dir / "cache/big.bin", "b");
    EXPECT_EQ(entryNames(walked(dir.path().string(), "D", {"*.tmp", "cache"})),
              (std::vector<std::string>{"D/keep.txt"}));
}

TEST(Walk, FoldersKeptForTheirFilesStayWithinTheirNumber) {
    // Each kept folder holds a handle until its files are done with; past the number asked
    // for, files are opened by their paths, and a folder whose files are done makes room.
    test::TempDir dir;
    for (const char* f : {"a/1.txt", "a/2.txt", "b/1.txt", "c/1.txt", "d/1.txt"})
        writeFile(dir / "DATA" / f, "x");
    WalkOptions options;
    options.sourceFolder = (dir / "DATA").string();
    options.namePrefix = "DATA";
    options.keptFolders = 2;
    SourceWalker walker(options);
    walker.walk();
    std::vector<SourceFile>& files = walker.files();
    ASSERT_EQ(files.size(), 5u);
    EXPECT_TRUE(files[0].folder && files[0].folder == files[1].folder);
    EXPECT_TRUE(files[2].folder && files[2].folder != files[0].folder);
    EXPECT_FALSE(files[3].folder);
    EXPECT_FALSE(files[4].folder);
    EXPECT_EQ(files[1].sourcePath.substr(files[1].nameStart), "2.txt");
    EXPECT_EQ(files[4].sourcePath.substr(files[4].nameStart), "1.txt");
    files.clear();
    walker.walk();
    ASSERT_EQ(files.size(), 5u);
    EXPECT_TRUE(files[0].folder && files[2].folder);
    EXPECT_FALSE(files[3].folder);
}

// Names of up to 259 bytes below a temporary folder make paths longer than the 260 characters
// that Windows opens without the long-path prefix, which its file calls here do not take.
#ifndef _WIN32
TEST(Walk, AFolderBelowWhichNoNameFitsIsReportedOnceAndNotEntered) {
    // "D/" + 200 + "/" + inner + "/f" is 205 + inner bytes: 259 fits, 260 does not.
    const std::string outer(200, 'o');
    struct Case {
        std::size_t innerLength;
        bool entered;
    };
    for (const Case c : {Case{54, true}, Case{55, false}}) {
        test::TempDir dir;
        const std::string inner(c.innerLength, 'i');
        writeFile(dir / "src/a.txt", "a");
        writeFile(dir / ("src/" + outer + "/" + inner + "/f"), "f");
        writeFile(dir / ("src/" + outer + "/" + inner + "/deeper/g"), "g");
        const std::string innerPath = (dir / "src").string() + "/" + outer + "/" + inner;
        WalkOptions options;
        options.sourceFolder = (dir / "src").string();
        options.namePrefix = "D";
        SourceWalker walker(options);
        std::vector<std::string> listed;
        walker.setListedHook([&](const std::string& folder) { listed.push_back(folder); });
        walker.walk();
        std::vector<std::string> expected = {"D/a.txt"};
        if (c.entered) expected.push_back("D/" + outer + "/" + inner + "/f");
        EXPECT_EQ(entryNames(walker), expected) << c.innerLength;
        EXPECT_EQ(std::count(listed.begin(), listed.end(), innerPath), c.entered ? 1 : 0);
        // Entered, its one-byte name fits and "deeper" cannot hold one; or it alone is named.
        ASSERT_EQ(walker.problems().size(), 1u) << c.innerLength;
        const SkippedPath& problem = walker.problems()[0];
        EXPECT_EQ(problem.path, c.entered ? innerPath + "/deeper" : innerPath);
        EXPECT_EQ(problem.cause,
                  "its files' entry names would be longer than the 259 bytes an archive holds; "
                  "not entered");
        EXPECT_EQ(problem.code, ErrorCode::limit);
    }
}

TEST(Walk, ADeepTreeIsWalkedOnlyAsDeepAsNamesFit) {
    // "DATA/" + "x/" per level + "f": the name at 126 levels is 259 bytes, the last that fits.
    test::TempDir dir;
    std::string deep = "src";
    for (int level = 1; level <= 140; ++level) {
        deep += "/x";
        if (level == 126 || level == 140) writeFile(dir / (deep + "/f"), "f");
    }
    writeFile(dir / "src/a.txt", "a");
    WalkOptions options;
    options.sourceFolder = (dir / "src").string();
    options.namePrefix = "DATA";
    SourceWalker walker(options);
    std::size_t listed = 0;
    walker.setListedHook([&](const std::string&) { ++listed; });
    walker.walk();
    std::string fits = "DATA/";
    for (int level = 1; level <= 126; ++level) fits += "x/";
    fits += "f";
    EXPECT_EQ(entryNames(walker), (std::vector<std::string>{"DATA/a.txt", fits}));
    EXPECT_EQ(listed, 127u);
    ASSERT_EQ(walker.problems().size(), 1u);
    std::string notEntered = (dir / "src").string();
    for (int level = 1; level <= 127; ++level) notEntered += "/x";
    EXPECT_EQ(walker.problems()[0].path, notEntered);
}

TEST(Walk, ShorterRecordedNamesAreJudgedByTheirRecordedBytes) {
    // A code page may spell "\xC3\xA9" (e-acute) in one byte: a folder whose path is too long as
    // text but not as recorded is entered, as the name of the file in it fits.
    test::TempDir dir;
    const std::string folder = std::string(200, 'o') + "/" + std::string(28, 'e');
    std::string wide;
    for (int i = 0; i < 28; ++i) wide += "\xC3\xA9";
    writeFile(dir / ("src/" + std::string(200, 'o') + "/" + wide + "/f"), "f");
    WalkOptions options;
    options.sourceFolder = (dir / "src").string();
    options.namePrefix = "D";
    options.entryNameOf = respelling("\xC3\xA9", "e");
    SourceWalker walker(options);
    walker.walk();
    EXPECT_EQ(entryNames(walker), (std::vector<std::string>{"D/" + folder + "/f"}));
    EXPECT_TRUE(walker.problems().empty());
}

#endif

#ifndef _WIN32  // the longest path POSIX opens is PATH_MAX, 4096 bytes on Linux
TEST(Walk, FoldersBelowTheLongestPathTheSystemOpensAreWalked) {
    // The source folder's own path is under 4096 bytes; the folder below it and its file are
    // not, so the walk must open each folder from its parent and the read from the kept folder.
    test::TempDir dir;
    const std::string below(200, 'a');
    writeFile(dir / ("DATA/" + below + "/f.txt"), "hi");
    std::string source = (dir / "").string();
    source.pop_back();
    while (source.size() < 3950) {
        source += "/" + std::string(std::min<std::size_t>(250, 3950 - source.size()), 'z');
        fs::create_directory(source);
    }
    source += "/DATA";
    fs::rename(dir / "DATA", source);
    // The temporary folder's removal takes whole paths: move the tree back up for it.
    struct MoveBack {
        std::string from, to;
        ~MoveBack() { fs::rename(from, to); }
    } moveBack{source, (dir / "DATA").string()};
    ASSERT_GT((source + "/" + below + "/f.txt").size(), 4096u);
    WalkOptions options;
    options.sourceFolder = source;
    options.namePrefix = "DATA";
    options.keptFolders = 1;
    SourceWalker walker(options);
    walker.walk();
    EXPECT_TRUE(walker.problems().empty());
    ASSERT_EQ(entryNames(walker), (std::vector<std::string>{"DATA/" + below + "/f.txt"}));
    ByteBuffer bytes;
    readSourceFile(walker.files()[0], bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hi");
}
#endif

// Case decides only between names that are otherwise equal: "a" precedes "B", yet "A" precedes
// "a". A name compared with itself gives false, which a strict ordering such as `std::sort` needs
// requires.
TEST(Walk, OrderComparator) {
    EXPECT_TRUE(walkOrderLess("A", "a"));
    EXPECT_FALSE(walkOrderLess("a", "A"));
    EXPECT_TRUE(walkOrderLess("a", "B"));
    EXPECT_TRUE(walkOrderLess("Z", "_"));
    EXPECT_TRUE(walkOrderLess("ab", "abc"));
    EXPECT_FALSE(walkOrderLess("x", "x"));
}

}  // namespace
}  // namespace kob
