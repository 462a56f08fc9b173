// `kob extract`: the round trip through `kob pack` for every version and method string, and
// the hostile cases: names that point outside the destination, links planted in it, files
// that already exist.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "archive/archive_writer.h"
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
using Bytes = std::vector<std::uint8_t>;

// Every regular file below `root` by its relative path, and every other thing as a marker.
std::map<std::string, Bytes> treeOf(const fs::path& root) {
    std::map<std::string, Bytes> tree;
    // The default iterator lists a folder link but does not descend into it, so a link planted in
    // the tree shows up as one marker and never as the files it leads to.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = fs::relative(it->path(), root).generic_string();
        // Asked first because is_regular_file() follows links: a link to a regular file would
        // otherwise be recorded with its target's bytes and pass for an extracted file.
        if (it->is_symlink()) {
            tree[relative] = bytesOf("<link>");
        } else if (it->is_regular_file()) {
            // Folders get no entry of their own; they show only through the paths of what they
            // hold, so an empty one makes no difference to a comparison.
            tree[relative] = readFile(it->path());
        } else if (!it->is_directory()) {
            tree[relative] = bytesOf("<other>");
        }
    }
    return tree;
}

// One entry to write as it stands. The name is raw archive text, not a file system path, so it may
// hold "..", a backslash or a zero byte.
struct Entry {
    std::string name;
    Bytes bytes;
};

// Builds the archive with ArchiveWriter instead of `kob pack`, so a test can choose names that no
// source folder would yield. Entries are added in the order given, which is also the order in
// which the tests expect their problems to be reported.
void writeArchive(const fs::path& path, const std::vector<Entry>& entries,
                  ArchiveVersion version = ArchiveVersion::v3) {
    ArchiveWriter writer;
    writer.openArchive(path, "0", false, version);
    for (const Entry& e : entries) writer.addEntry(e.name, e.bytes);
    writer.closeArchive();
}

#ifndef _WIN32  // FIFOs, symbolic links and ulimit are POSIX's
TEST(ExtractCli, PackThenExtractGivesBackTheTree) {
    test::TempDir dir;
    const fs::path src = dir / "src";
    Bytes all;
    // Every byte value once, so a method that mishandles zero, 0xFF or a byte it uses as a code
    // cannot pass.
    for (int v = 0; v < 256; ++v) all.push_back(static_cast<std::uint8_t>(v));
    // A run of 600 is longer than a one-byte count can hold (255), so run-length coding has to
    // split it; the 256 bytes without a repeat that follow test the opposite case in the same
    // file.
    Bytes runs(600, 'r');
    // Appended byte by byte: GCC 12 takes a range insert here for an out-of-bounds memmove.
    for (const std::uint8_t b : all) runs.push_back(b);
    writeFile(src / "a.txt", "hello hello hello");
    writeFile(src / "UPPER.TXT", "shouting");
    writeFile(src / "empty.txt", "");
    writeFile(src / "shaders/fx.vert", "void main() {}\n");
    writeFile(src / "sub/all.bin", all);
    writeFile(src / "sub/deeper/runs.bin", runs);
    fs::create_directories(src / "sub/nothing");  // an empty folder leaves no trace
    // Taken before the hidden files and the FIFO are added below: they must be missing from the
    // extracted tree, so they must be missing here too.
    std::map<std::string, Bytes> expected = treeOf(src);
    expected.erase("sub/nothing");
    // Left out by pack, so never extracted: hidden files and folders, and system entries.
    writeFile(src / ".hidden", "h");
    writeFile(src / ".git/config", "c");
    writeFile(src / "sub/.secret", "s");
    // Opening a FIFO for reading blocks until a writer comes, so a pack that tried to read this
    // one would hang instead of finishing with status 0.
    ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);

    for (const int version : {1, 2, 3}) {
        for (const std::string method : {"0", "1", "2", "12", "21", "", "00", "3"}) {
            SCOPED_TRACE("version " + std::to_string(version) + ", method \"" + method + "\"");
            const fs::path archive = dir / "x.kob";
            const fs::path out = dir / "out";
            // Without this, the files of the pass before would still be there, and extract, run
            // here without --force, would refuse each of them as existing. The archive does stay,
            // so every pack after the first also replaces one.
            fs::remove_all(out);
            // The method needs its quoting: the empty string would otherwise vanish from the
            // command line and leave --method without its value.
            auto r = runCommand("\"$KOB\" pack " + quotedPath(src) + " -o " + quotedPath(archive) +
                                " --format " + std::to_string(version) + " --method " +
                                shellQuote(method));
            ASSERT_EQ(r.status, 0) << r.err;
            // Version 1 records no original sizes, so its method string must be given; version
            // 2 finds it by trying.
            const std::string method1 = version == 1 ? " --method " + shellQuote(method) : "";
            r = runCommand("\"$KOB\" extract " + quotedPath(archive) + " -C " + quotedPath(out) +
                           method1);
            EXPECT_EQ(r.status, 0) << r.err;
            // What version 2 finds is said; strings that code nothing read as "0".
            const bool codes = method.find_first_of("12") != std::string::npos;
            EXPECT_EQ(r.err, version != 2 ? ""
                                          : "kob: note: '" + archive.string() + "'" +
                                                " records no method string; found \"" +
                                                (codes ? method : "0") +
                                                "\" by trying (--method gives it)\n");
            // The six files hold 17 + 8 + 0 + 15 + 256 + 856 = 1152 bytes, the last being the run
            // of 600 and the 256 values. Changing any file above changes this total.
            EXPECT_EQ(r.out, "extracted 6 entries (1152 bytes) into " + out.string() + "\n");
            // Names each unexpected path, since the comparison of whole maps below says only that
            // they differ. That comparison is still needed: it alone catches missing files and
            // wrong bytes.
            for (const auto& [path, bytes] : treeOf(out / "DATA")) {
                EXPECT_EQ(expected.count(path), 1u) << path;
            }
            EXPECT_TRUE(treeOf(out / "DATA") == expected);
        }
    }
}
#endif

// Leading '/'s and drive letters are removed, with one note, and the rest goes below the
// destination; what would still leave it is refused.
TEST(ExtractCli, NamesThatLeaveTheDestinationAreRefused) {
    test::TempDir dir;
    const fs::path archive = dir / "x.kob";
    // Ten entries: four can be placed and six are refused. The name with a zero byte is given its
    // length, 10, because a string built from the bare literal would end at the zero.
    // "/C:/../evil3.txt" needs both rules: once "/C:/" is removed, what is left still begins with
    // "..".
    writeArchive(archive, {{"DATA/ok.txt", bytesOf("ok")},
                           {"../evil.txt", bytesOf("evil")},
                           {"DATA/../../evil2.txt", bytesOf("evil")},
                           {"/abs.txt", bytesOf("abs")},  // also what an empty --prefix gives
                           {"DATA\\win.txt", bytesOf("evil")},
                           {"C:/drive.txt", bytesOf("drive")},
                           {"/C:/../evil3.txt", bytesOf("evil")},
                           {std::string("DATA/nul\0x", 10), bytesOf("evil")},
                           {"DATA/", bytesOf("evil")},
                           {"DATA//twice/./a.txt", bytesOf("a")}});
    // None of these folders exists yet, so extract has to make them. The depth also keeps an
    // escape visible: "../evil.txt" would land in a/b, still inside the temporary folder, where
    // the comparison at the end would find it.
    const fs::path dest = dir / "a/b/dest";
    // The archive's path with the system's own separators: on Windows its '\\' is shown as
    // typed, while the entry name's '\\' stays escaped.
    const fs::path typed = fs::path(archive).make_preferred();
    const auto r = runCommand("\"$KOB\" extract " + quotedPath(typed) + " -C " + quotedPath(dest));
    EXPECT_EQ(r.status, 1);
    const std::string prefix = "kob: '" + typed.string() + "': ";
    // The note comes first, then the problems in archive order. Its count of 3 covers "/abs.txt",
    // "C:/drive.txt" and "/C:/../evil3.txt", so a name counts even when it is refused afterwards.
    EXPECT_EQ(r.err, "kob: note: '" + typed.string() +
                         "': leading '/' and drive letters removed from 3 entry names (such as "
                         "'/abs.txt'); extracting below '" +
                         dest.string() + "'\n" + prefix +
                         "'../evil.txt': holds a '..' component; not extracted\n" + prefix +
                         "'DATA/../../evil2.txt': holds a '..' component; not extracted\n" +
                         prefix + "'DATA\\\\win.txt': holds a backslash; not extracted\n" + prefix +
                         "'/C:/../evil3.txt': holds a '..' component; not extracted\n" + prefix +
                         "'DATA/nul\\x00x': holds a zero byte; not extracted\n" + prefix +
                         "'DATA/': names a folder, not a file; not extracted\n"
                         "kob: 6 problem(s); see above\n");
    // 2 + 3 + 5 + 1 = 11 bytes; refused entries add to neither number.
    EXPECT_EQ(r.out, "extracted 4 entries (11 bytes) into " + dest.string() + "\n");
    // The whole temporary folder is compared, not just the destination, so a file written anywhere
    // outside it fails the test. "DATA//twice/./a.txt" shows that empty and "." components are
    // dropped, not refused.
    const std::map<std::string, Bytes> expected = {{"a/b/dest/DATA/ok.txt", bytesOf("ok")},
                                                   {"a/b/dest/abs.txt", bytesOf("abs")},
                                                   {"a/b/dest/drive.txt", bytesOf("drive")},
                                                   {"a/b/dest/DATA/twice/a.txt", bytesOf("a")},
                                                   {"x.kob", readFile(archive)}};
    EXPECT_TRUE(treeOf(dir.path()) == expected);
}

#ifndef _WIN32  // FIFOs, symbolic links and ulimit are POSIX's
TEST(ExtractCli, LinksInTheDestinationAreNeverFollowed) {
    test::TempDir dir;
    const fs::path archive = dir / "x.kob";
    writeArchive(archive, {{"DATA/a.txt", bytesOf("new a")},
                           {"DATA/b.txt", bytesOf("new b")},
                           {"LINKED/c.txt", bytesOf("new c")}});
    const fs::path dest = dir / "dest";
    const fs::path elsewhere = dir / "elsewhere";
    writeFile(elsewhere / "target.txt", "keep");
    writeFile(elsewhere / "hard.txt", "keep hard");
    fs::create_directories(dest / "DATA");
    fs::create_symlink(elsewhere / "target.txt", dest / "DATA/a.txt");
    // A hard link is no link to lstat, just a second name for the same file. Opening it and
    // writing in place would change hard.txt too, so --force has to put a new file under the name.
    fs::create_hard_link(elsewhere / "hard.txt", dest / "DATA/b.txt");
    fs::create_directory_symlink(elsewhere, dest / "LINKED");

    auto r = runCommand("\"$KOB\" extract " + quotedPath(archive) + " -C " + quotedPath(dest));
    EXPECT_EQ(r.status, 1);
    const std::string prefix = "kob: '" + archive.string() + "': ";
    const std::string linked = prefix + "'LINKED/c.txt': '" + (dest / "LINKED").string() +
                               "' is a symbolic link; not followed; not extracted\n";
    EXPECT_EQ(r.err, prefix + "'DATA/a.txt': '" + (dest / "DATA/a.txt").string() +
                         "' exists (--force replaces it); not extracted\n" + prefix +
                         "'DATA/b.txt': '" + (dest / "DATA/b.txt").string() +
                         "' exists (--force replaces it); not extracted\n" + linked +
                         "kob: 3 problem(s); see above\n");

    // --force replaces the links themselves; what they led to stays as it was.
    r = runCommand("\"$KOB\" extract --force " + quotedPath(archive) + " -C " + quotedPath(dest));
    EXPECT_EQ(r.status, 1);
    // Only the linked folder is still a problem: --force replaces what stands at an entry's own
    // final name, but never a link in the folders on the way to it.
    EXPECT_EQ(r.err, linked + "kob: 1 problem(s); see above\n");
    EXPECT_FALSE(fs::is_symlink(dest / "DATA/a.txt"));
    EXPECT_EQ(readFile(dest / "DATA/a.txt"), bytesOf("new a"));
    EXPECT_EQ(readFile(dest / "DATA/b.txt"), bytesOf("new b"));
    const std::map<std::string, Bytes> untouched = {{"target.txt", bytesOf("keep")},
                                                    {"hard.txt", bytesOf("keep hard")}};
    // Had c.txt been written through the LINKED folder, it would appear here as a third file.
    EXPECT_TRUE(treeOf(elsewhere) == untouched);
}
#endif

#ifndef _WIN32  // FIFOs, symbolic links and ulimit are POSIX's
TEST(ExtractCli, ANonRegularFileAtATargetIsKeptEvenWithForce) {
    test::TempDir dir;
    const fs::path archive = dir / "x.kob";
    writeArchive(archive, {{"DATA/pipe", bytesOf("p")}, {"DATA/ok", bytesOf("ok")}});
    const fs::path dest = dir / "dest";
    fs::create_directories(dest / "DATA");
    ASSERT_EQ(::mkfifo((dest / "DATA/pipe").c_str(), 0600), 0);
    // The order matters. The run without --force comes first, while DATA/ok does not exist; the
    // second finds it and replaces it. The other way round, the plain run would report DATA/ok as
    // a second problem.
    for (const std::string force : {"", " --force"}) {
        const auto r = runCommand("\"$KOB\" extract" + force + " " + quotedPath(archive) + " -C " +
                                  quotedPath(dest));
        EXPECT_EQ(r.status, 1) << force;
        EXPECT_EQ(r.err, "kob: '" + archive.string() + "': 'DATA/pipe': '" +
                             (dest / "DATA/pipe").string() +
                             "' is a FIFO, not a regular file; not extracted\n"
                             "kob: 1 problem(s); see above\n");
        // symlink_status looks at the name itself without opening it, so the check cannot block on
        // the FIFO.
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dest / "DATA/pipe"))) << force;
        EXPECT_EQ(readFile(dest / "DATA/ok"), bytesOf("ok"));
    }
}
#endif

#ifndef _WIN32  // FIFOs, symbolic links and ulimit are POSIX's
TEST(ExtractCli, AFailedWriteKeepsTheFileItWouldReplace) {
    test::TempDir dir;
    const fs::path archive = dir / "x.kob";
    // 3 MiB, well beyond the limit set below. Neighbouring bytes differ by 7, or by 8 where i /
    // 251 steps up (214 at 250, 222 at 251), so the data holds no runs.
    Bytes big(3u << 20);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    writeArchive(archive, {{"DATA/big", big}, {"DATA/small", bytesOf("new")}});
    const fs::path dest = dir / "dest";
    writeFile(dest / "DATA/big", "old big");
    writeFile(dest / "DATA/small", "old small");
    // ulimit -f counts 1024-byte blocks: writes beyond 1 MiB fail as on a full disk.
    const auto r = runCommand("ulimit -f 1024; \"$KOB\" extract --force " + quotedPath(archive) +
                              " -C " + quotedPath(dest));
    // Passing the limit also raises SIGXFSZ, which ends a process by default. Status 1 with a
    // message therefore shows that the command outlives the signal and sees the write fail.
    EXPECT_EQ(r.status, 1);
    const std::string start = "kob: '" + archive.string() + "': 'DATA/big': cannot write '" +
                              (dest / "DATA/big").string() + "': ";
    // Only the start is compared, because the rest is the system's own wording of the reason.
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    const std::map<std::string, Bytes> expected = {{"big", bytesOf("old big")},
                                                   {"small", bytesOf("new")}};
    // Three things in one comparison: the old big file is whole, no partial or temporary file is
    // left beside it, and the entry after the failed one was still extracted.
    EXPECT_TRUE(treeOf(dest / "DATA") == expected);
}
#endif

#ifndef _WIN32  // set-user-ID and set-group-ID bits are POSIX's
TEST(ExtractCli, AReplacedFileKeepsItsPermissionsButNotItsSetIdBits) {
    // The new bytes are the archive's: they must not run with the rights of the file they
    // replace, as a set-user-ID root program would.
    test::TempDir dir;
    const fs::path archive = dir / "x.kob";
    writeArchive(archive, {{"DATA/tool", bytesOf("#!/bin/sh\n")}});
    const fs::path dest = dir / "dest";
    writeFile(dest / "DATA/tool", "old");
    // Set after the contents are written, since a write can itself clear these bits. 06755 is
    // set-user-ID (04000) and set-group-ID (02000) on top of 0755.
    ASSERT_EQ(::chmod((dest / "DATA/tool").c_str(), 06755), 0);
    const auto r =
        runCommand("\"$KOB\" extract --force " + quotedPath(archive) + " -C " + quotedPath(dest));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dest / "DATA/tool"), bytesOf("#!/bin/sh\n"));
    struct stat st {};
    ASSERT_EQ(::stat((dest / "DATA/tool").c_str(), &st), 0);
    // The mask drops the file type but keeps the special bits, so a set-ID bit left over would
    // show: 06755 must have become exactly 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << std::oct << (st.st_mode & 07777);
}
#endif

TEST(ExtractCli, ExtractsTheNamedEntriesAndFolders) {
    test::TempDir dir;
    const fs::path archive = dir / "x.kob";
    writeArchive(archive, {{"DATA/a.txt", bytesOf("a")},
                           {"DATA/sub/b.txt", bytesOf("b")},
                           {"DATA/sub/c/d.txt", bytesOf("d")},
                           {"DATA/subway.txt", bytesOf("w")}});
    // Without -C the entries go below the current folder, hence the cd. "DATA/sub/" selects b.txt
    // and c/d.txt, but not DATA/subway.txt, which shares only the letters and not the '/'. With
    // a.txt that makes three entries of one byte each.
    const auto r = runCommand("cd " + quotedPath(dir.path()) +
                              " && \"$KOB\" extract x.kob DATA/sub/ DATA/a.txt nope");
    // A name that matches nothing counts as a problem but does not hold back the entries that were
    // found.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kob: 'x.kob': no entry named 'nope'\nkob: 1 problem(s); see above\n");
    EXPECT_EQ(r.out, "extracted 3 entries (3 bytes) into .\n");
    EXPECT_TRUE(fs::exists(dir / "DATA/sub/c/d.txt"));
    EXPECT_FALSE(fs::exists(dir / "DATA/subway.txt"));
}

TEST(ExtractCli, ADamagedEntryIsSkippedAndTheRestExtracted) {
    test::TempDir dir;
    const fs::path archive = dir / "x.kob";
    // 20 times 'a' is run-length coded to 14 61 at offset 16; 13 61 decodes one byte short.
    writeArchive(archive, {{"DATA/runs", Bytes(20, 'a')}, {"DATA/ok", bytesOf("ok")}});
    Bytes bytes = readFile(archive);
    // Guards the offset: the payload follows the 16-byte header directly, and 0x14 is the run's
    // count of 20. If the layout changes, the test stops here instead of damaging some other byte.
    ASSERT_EQ(bytes[16], 0x14);
    // The run now gives 19 bytes against a recorded size of 20. The archive keeps its length, so
    // DATA/ok can still be found and read.
    bytes[16] = 0x13;
    writeFile(archive, bytes);
    const auto r =
        runCommand("\"$KOB\" extract " + quotedPath(archive) + " -C " + quotedPath(dir / "out"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "kob: '" + archive.string() +
            "': 'DATA/runs' (2 bytes at 16, method \"1\"): run-length stream does not decode to "
            "its original size of 20 bytes; not extracted\n"
            "kob: 1 problem(s); see above\n");
    EXPECT_TRUE(treeOf(dir / "out") == (std::map<std::string, Bytes>{{"DATA/ok", bytesOf("ok")}}));
}

TEST(ExtractCli, AnArchiveThatCannotBeReadWritesNothing) {
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "a");
    ASSERT_EQ(runCommand("\"$KOB\" pack " + quotedPath(dir / "src") + " -o " +
                         quotedPath(dir / "v1.kob") + " --format 1")
                  .status,
              0);
    // The eight characters of the version 3 signature and one more byte: 9 bytes, enough to tell
    // the version but short of the 16-byte header.
    writeFile(dir / "short.kob", "KOB_v1.3\x10");
    struct Case {
        std::string archive;
        std::string err;
    };
    // The archives are named relative to the folder the command runs in, so the messages can be
    // written out in full here.
    const Case cases[] = {
        {"none.kob", "kob: error: cannot open archive 'none.kob': " + test::notFoundText() + "\n"},
        {"short.kob",
         "kob: error: 'short.kob': the file is 9 bytes long, too short for a version 3 archive "
         "header (16 bytes)\n"},
        {"v1.kob",
         "kob: error: 'v1.kob' is a version 1 archive whose header records no method string; give "
         "the method string that it was packed with (--method)\n"},
    };
    for (const Case& c : cases) {
        const auto r = runCommand("cd " + quotedPath(dir.path()) + " && \"$KOB\" extract " +
                                  c.archive + " -C out");
        // Status 2 means that the archive as a whole could not be used; status 1, as in the tests
        // above, means that single entries failed while the rest were extracted.
        EXPECT_EQ(r.status, 2) << c.archive;
        EXPECT_EQ(r.err, c.err);
        // Extract must not make the destination folder until it has accepted the archive. The
        // cases share one folder, so an "out" left by one would also fail those after it.
        EXPECT_FALSE(fs::exists(dir / "out")) << c.archive;
    }
}

}  // namespace
}  // namespace kob
