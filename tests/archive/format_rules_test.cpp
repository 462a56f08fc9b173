// The format's rules stated once: the version a build may ask for, the method an entry was made
// with, and the limits at their edges.
#include <gtest/gtest.h>

#include <string>

#include "archive/error.h"
#include "archive/format_rules.h"
#include "archive/format_version.h"
#include "archive/methods.h"

namespace kob {
namespace {

// Checks the format's rules as plain values and functions, with no archive built or read. A
// version is validated as it is constructed, so code holding a FormatVersion needs no check of its
// own; the method rule then depends on that version, and the limits are tried on both sides of
// their edges. The last test fixes the wording of the limit errors, which the functions return and
// do not throw.
TEST(FormatVersion, ExistingVersionsAndTheirTexts) {
    const struct {
        int number;
        ArchiveVersion value;
        std::string text;
    } cases[] = {{1, ArchiveVersion::v1, "v1.1"},
                 {2, ArchiveVersion::v2, "v1.2"},
                 {3, ArchiveVersion::v3, "v1.3"}};
    for (const auto& c : cases) {
        const FormatVersion version(c.number);
        EXPECT_EQ(version.value(), c.value);
        EXPECT_EQ(version.number(), c.number);
        EXPECT_EQ(version.text(), c.text);
        // The number text is the version text without its leading letter: "v1.2" gives "1.2".
        EXPECT_EQ(version.numberText(), c.text.substr(1));
        EXPECT_EQ(FormatVersion(c.value).number(), c.number);
    }
}

TEST(FormatVersion, OthersAreRefusedWhereTheyAreMade) {
    // 0 and 4 lie just outside the range. 256 has a low byte of 0, so narrowing it before the
    // message is made would show there as a wrong number.
    for (const int number : {0, 4, -1, 256}) {
        try {
            const FormatVersion version(number);
            FAIL() << "version " << number << " was taken as " << version.number();
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::invalidArgument);
            EXPECT_EQ(std::string(e.what()), "archive version " + std::to_string(number) +
                                                 " does not exist; it is 1, 2 or 3");
        }
    }
    // A cast can give the enumeration a value with no name, so construction from it is checked as
    // well as construction from an int.
    EXPECT_THROW(FormatVersion(static_cast<ArchiveVersion>(4)), Error);
}

TEST(EntryMethod, Version3EntriesCarryTheirOwnAndOthersTheArchives) {
    const struct {
        ArchiveVersion version;
        std::string entryText;
        std::string archiveMethod;
        std::string expected;
    } cases[] = {
        {ArchiveVersion::v3, "", "21", "0"},  // no method text: stored
        {ArchiveVersion::v3, "1", "0", "1"},  {ArchiveVersion::v3, "21", "", "21"},
        {ArchiveVersion::v1, "", "12", "12"}, {ArchiveVersion::v2, "1", "0", "0"},
        {ArchiveVersion::v2, "", "", ""},  // the empty method string runs no step, unlike "0"
    };
    // Version 3 looks only at the entry's text, so "1" in an archive of "0" gives "1". Versions 1
    // and 2 look only at the archive's, so the same pair gives "0".
    for (const auto& c : cases) {
        EXPECT_EQ(entryMethod(c.version, c.entryText, c.archiveMethod), c.expected)
            << "version " << static_cast<int>(c.version) << ", entry \"" << c.entryText
            << "\", archive \"" << c.archiveMethod << "\"";
    }
}

TEST(FormatLimits, EdgesOfNamesEntriesAndArchives) {
    EXPECT_TRUE(nameLengthFits(259));
    EXPECT_FALSE(nameLengthFits(260));
    // 0x7FFFFFFF is 2147483647, one byte below 2 GiB; the next value is the first refused.
    EXPECT_TRUE(entrySizeFits(0x7FFFFFFFu));
    EXPECT_FALSE(entrySizeFits(0x80000000u));
    EXPECT_TRUE(archiveSizeFits(0x7FFFFFFFu));
    EXPECT_FALSE(archiveSizeFits(0x80000000u));
}

TEST(FormatLimits, MessagesNameTheSubjectOnceAndKeepACauseWithoutIt) {
    const Error entry = entryTooLarge("DATA/big.bin", "is 2147483648 bytes long");
    EXPECT_EQ(entry.code(), ErrorCode::limit);
    EXPECT_EQ(entry.subject(), "DATA/big.bin");
    EXPECT_EQ(std::string(entry.what()),
              "'DATA/big.bin' is 2147483648 bytes long; an archive holds entries below 2 GiB");
    // The cause leaves out the quoted name, for a caller that has already shown it.
    EXPECT_EQ(entry.cause(), "is 2147483648 bytes long; an archive holds entries below 2 GiB");

    // The third argument replaces the word "entries" in the message, for a source file that is not
    // an entry yet.
    const Error file = entryTooLarge("/src/big.bin", "is 3 GiB", "files");
    EXPECT_EQ(std::string(file.what()),
              "'/src/big.bin' is 3 GiB; an archive holds files below 2 GiB");

    const Error archive = archiveTooLarge("out.kob", "would reach 2 GiB with 'x'");
    EXPECT_EQ(archive.code(), ErrorCode::limit);
    EXPECT_EQ(std::string(archive.what()),
              "archive 'out.kob' would reach 2 GiB with 'x'; an archive stays below 2 GiB");
}

}  // namespace
}  // namespace kob
