// Paths and method texts that hold control bytes: every command shows them escaped, so that a
// hostile file name or archive cannot move the cursor, clear the screen or forge a "kob:" line.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_writer.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::quotedPath;
using test::runCommand;
using test::writeFile;

#ifdef _WIN32
// Windows names hold no byte below 0x20, but DEL and the C1 control CSI (U+009B), which starts
// an escape sequence wherever a terminal takes C1 controls.
const std::string kHostile =
    "evil\xC2\x9B"
    "1A\x7f kob: forged";
#else
// An escape sequence that moves up a line, then a line of its own that looks like ours.
const std::string kHostile = "evil\x1b[1A\x7f\nkob: forged";
#endif

// Newlines end lines; no other control byte may reach the terminal, and no line may be forged.
void expectPlainLines(const std::string& text, const std::string& what) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        EXPECT_FALSE((byte < 0x20 && byte != '\n') || byte == 0x7F)
            << what << ": raw byte " << int{byte} << " in\n"
            << text;
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        EXPECT_FALSE(byte == 0xC2 && next >= 0x80 && next <= 0x9F)
            << what << ": raw C1 control U+00" << std::hex << int{next} << " in\n"
            << text;
    }
    EXPECT_EQ(text.find("\nkob: forged"), std::string::npos) << what << ":\n" << text;
    EXPECT_NE(text.rfind("kob: forged", 0), 0u) << what << ":\n" << text;
}

TEST(ControlBytesCli, PathsAndMethodTextsAreShownEscaped) {
    test::TempDir dir;
    writeFile(dir / "src/a.txt", "alpha");
    const fs::path hostileArchive = dir / (kHostile + ".kob");
    ASSERT_EQ(
        runCommand("\"$KOB\" pack " + quotedPath(dir / "src") + " -o " + quotedPath(hostileArchive))
            .status,
        0);
    // Added after the pack: a dangling link (where links are made freely) and a file the
    // archive lacks, both named hostilely.
#ifndef _WIN32
    fs::create_symlink(dir / "nowhere", dir / "src" / kHostile);
#endif
    writeFile(dir / ("src/" + kHostile + ".txt"), "new");

    // A version 3 entry whose method text is hostile and whose payload is short of its size.
    const fs::path badMethod = dir / "method.kob";
    {
        ArchiveWriter writer;
        writer.openArchive(badMethod, "0", false, ArchiveVersion::v3);
        EncodedEntry entry{"DATA/a", "\x1b]0;title\x07\nkob: forged", ByteBuffer{'a', 'b', 'c'}, 5};
        writer.appendEntry(entry);
        writer.closeArchive();
    }

    const std::string src = quotedPath(dir / "src");
    const std::string archive = quotedPath(hostileArchive);
    const std::string method = quotedPath(badMethod);
    const std::string out = quotedPath(dir / "out");
    const std::string cases[] = {
        "pack " + src + " -o " + quotedPath(dir / (kHostile + "2.kob")),
        "verify " + archive,
        "verify " + archive + " --against " + src,
        "list " + archive,
        "extract " + archive + " -C " + out,
        "extract " + archive + " -C " + quotedPath(dir / kHostile),
        "list " + method,
        "verify " + method,
        "extract " + method + " -C " + out,
        "list " + quotedPath(dir / (kHostile + "missing.kob")),
        "pack " + quotedPath(dir / kHostile) + " -o " + quotedPath(dir / "x.kob"),
    };
    for (const std::string& args : cases) {
        const auto r = runCommand("\"$KOB\" " + args);
        expectPlainLines(r.out, args + " (stdout)");
        expectPlainLines(r.err, args + " (stderr)");
    }
}

}  // namespace
}  // namespace kob
