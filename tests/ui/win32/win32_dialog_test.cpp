// The native dialog's own logic that needs no window: its defaults from the program's path, the
// text conversions between the window system and the core, and the status box's body.
#include <gtest/gtest.h>

#include "ui/win32/default_fields.h"
#include "ui/win32/status_box.h"
#include "ui/win32/wide_text.h"

namespace kob::ui::win32 {
namespace {

TEST(DefaultFields, BesideTheProgram) {
    struct Case {
        std::wstring program;
        std::wstring folder;  // what the source folder and archive start with
    };
    const Case cases[] = {
        {L"C:\\Tools\\packer.exe", L"C:\\Tools\\"},
        {L"\\\\server\\share\\kob\\kobcreator.exe", L"\\\\server\\share\\kob\\"},
        // No backslash at all: the whole text is taken as the folder.
        {L"kobcreator.exe", L"kobcreator.exe\\"},
        // Far beyond the 260 characters of a classic path buffer: nothing is cut.
        {L"C:\\" + std::wstring(300, L'd') + L"\\k.exe", L"C:\\" + std::wstring(300, L'd') + L"\\"},
    };
    for (const Case& c : cases) {
        const DefaultFields fields = defaultFields(c.program);
        EXPECT_EQ(fields.sourceFolder, c.folder + L"DATA");
        EXPECT_EQ(fields.archiveFile, c.folder + L"gamedata.kob");
        EXPECT_EQ(fields.namePrefix, L"DATA");
        EXPECT_EQ(fields.methodString, L"1");
        EXPECT_EQ(fields.versionText, L"3");
    }
}

TEST(WideText, Utf8AndUtf16RoundTrip) {
    // ASCII, accented Latin, CJK, and a character outside the basic plane (a surrogate pair).
    const std::string utf8 =
        "C:\\Spiele\\D\xC3\xA4ten\\\xE6\x95\xB0\xE6\x8D\xAE\\\xF0\x9F\x8E\xAE.kob";
    const std::wstring utf16 = L"C:\\Spiele\\D\u00E4ten\\\u6570\u636E\\\U0001F3AE.kob";
    EXPECT_EQ(widen(utf8), utf16);
    EXPECT_EQ(narrow(utf16), utf8);
    EXPECT_EQ(widen(""), L"");
    EXPECT_EQ(narrow(L""), "");
}

TEST(StatusBox, BodyListsTheSkippedFilesAndCountsTheRest) {
    StatusText status;
    status.text = "KOB has been created!";
    status.informativeText = "Version 1.3, 1 entry";
    EXPECT_EQ(statusBody(status), L"KOB has been created!\n\nVersion 1.3, 1 entry");

    for (std::size_t i = 0; i < kSkippedLinesShown + 5; ++i) {
        status.skippedLines.push_back("DATA\\f" + std::to_string(i) + ": cannot open");
    }
    const std::wstring body = statusBody(status);
    EXPECT_NE(body.find(L"\n\nSkipped:\nDATA\\f0: cannot open\n"), std::wstring::npos)
        << narrow(body);
    const std::wstring last =
        L"DATA\\f" + std::to_wstring(kSkippedLinesShown - 1) + L": cannot open";
    EXPECT_NE(body.find(last + L"\n... and 5 more."), std::wstring::npos) << narrow(body);
    EXPECT_EQ(body.find(L"DATA\\f" + std::to_wstring(kSkippedLinesShown) + L":"),
              std::wstring::npos);
}

}  // namespace
}  // namespace kob::ui::win32
