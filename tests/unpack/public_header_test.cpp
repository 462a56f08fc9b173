// What another program does through kob/kob.h alone: pack a folder, open the archive, read one
// entry by name, extract it and verify it against the folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "kob/kob.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kob::test::bytesOf;
using kob::test::readFile;
using kob::test::writeFile;

// Takes two source files through packing, reading by name, extraction and verification in one
// temporary folder, each step using what the one before left on disk. Entry names carry a DATA/
// prefix that the source paths lack: src/readme.txt is read as DATA/readme.txt. Extraction keeps
// that prefix, so the files land below out/DATA, and that extracted copy, not src, is what the
// archive is verified against.
TEST(PublicHeader, PackReadExtractAndVerify) {
    kob::test::TempDir dir;
    writeFile(dir / "src/readme.txt", "hello hello hello");
    writeFile(dir / "src/levels/map.bin", std::vector<std::uint8_t>(500, 9));
    const std::string archive = (dir / "game.kob").string();

    kob::BuildRequest build;
    build.sourceFolder = (dir / "src").string();
    build.archivePath = archive;
    const kob::BuildReport built = kob::buildArchive(build);
    ASSERT_TRUE(built.written) << built.failure->what();
    EXPECT_EQ(built.entries.size(), 2u);

    const kob::ArchiveReader reader = kob::ArchiveReader::open(archive);
    EXPECT_EQ(reader.read("DATA/readme.txt"), bytesOf("hello hello hello"));
    try {
        (void)reader.read("DATA/none");
        ADD_FAILURE() << "no entry is named DATA/none";
    } catch (const kob::Error& e) {
        EXPECT_EQ(e.code(), kob::ErrorCode::notFound);
        EXPECT_NE(std::string(e.what()).find(kob::quoteName("DATA/none")), std::string::npos);
    }

    kob::ExtractRequest extract;
    extract.archivePath = archive;
    extract.destination = (dir / "out").string();
    const kob::ExtractReport extracted = kob::extractArchive(extract);
    ASSERT_FALSE(extracted.failure) << extracted.failure->what();
    EXPECT_EQ(extracted.filesWritten, 2u);
    EXPECT_EQ(readFile(dir / "out/DATA/levels/map.bin"), std::vector<std::uint8_t>(500, 9));

    kob::VerifyRequest verify;
    verify.archivePath = archive;
    // The folder given here stands for DATA itself, as src did when packing. With out alone, the
    // files would sit one level deeper than the entries they belong to.
    verify.against = (dir / "out/DATA").string();
    const kob::VerifyReport verified = kob::verifyArchive(verify);
    EXPECT_TRUE(verified.ok());
    EXPECT_EQ(verified.entries.size(), 2u);
}

}  // namespace
