// The progress line redrawn in place: by erasing escapes where the terminal takes them, else by
// a carriage return and spaces that cover the longer line before; nothing off a terminal. It
// never reaches a narrow terminal's last column, and shows as much of the current file's path
// as fits, its end first.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace kob::cli {
namespace {

// What `draw` writes through a ProgressLine of `drawing`.
template <typename Draw>
std::string written(LineDrawing drawing, Draw draw) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return "<no temporary file>";
    {
        ProgressLine line(file, drawing);
        draw(line);
    }  // its end clears it
    std::string out;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) out += static_cast<char>(c);
    std::fclose(file);
    return out;
}

BuildProgress progress(std::uint64_t filesDone, std::uint64_t filesTotal) {
    BuildProgress p{};
    p.filesDone = filesDone;
    p.filesTotal = filesTotal;
    return p;
}

TEST(ProgressLine, RedrawsByEscapesOrCoversTheLongerLineWithSpaces) {
    // An update with every file done is drawn whatever the time since the last one; the first
    // line is the longer.
    const auto draw = [](ProgressLine& line) {
        line.update(progress(1000000, 1000000));
        line.update(progress(9, 9));
    };
    const std::string first = "1000000/1000000 files";
    const std::string last = "9/9 files";

    const std::string escapes = written(LineDrawing::escapes, draw);
    EXPECT_EQ(escapes.rfind("\r\033[K" + first, 0), 0u) << escapes;
    EXPECT_NE(escapes.find("\r\033[K" + last), std::string::npos) << escapes;
    EXPECT_EQ(escapes.substr(escapes.size() - 4), "\r\033[K");

    const std::string plain = written(LineDrawing::carriageReturn, draw);
    EXPECT_EQ(plain.find('\033'), std::string::npos) << plain;
    const std::size_t second = plain.find('\r', 1);
    ASSERT_NE(second, std::string::npos) << plain;
    const std::size_t firstWidth = second - 1;
    EXPECT_EQ(plain.compare(1, first.size(), first), 0) << plain;
    // The last line and its spaces reach exactly as far as the first line did, and the clear
    // blanks that width and returns to the start of the line.
    const std::size_t third = plain.find('\r', second + 1);
    ASSERT_NE(third, std::string::npos) << plain;
    const std::string redraw = plain.substr(second + 1, third - second - 1);
    EXPECT_EQ(redraw.rfind(last, 0), 0u) << redraw;
    EXPECT_EQ(redraw.size(), firstWidth);
    const std::size_t textEnd = redraw.find(" s left") + 7;
    EXPECT_LT(textEnd, firstWidth);
    EXPECT_EQ(redraw.find_first_not_of(' ', textEnd), std::string::npos) << redraw;
    EXPECT_EQ(plain.substr(third), "\r" + std::string(firstWidth, ' ') + "\r");

    EXPECT_EQ(written(LineDrawing::none, draw), "");
}

TEST(ProgressLine, WhileListingShowsCountsSoFarAndNoTimeLeft) {
    // Totals still being listed are no last line that must be drawn at once; once drawn, the
    // line has the counts so far and neither a fraction nor a time left.
    BuildProgress listing = progress(7, 7);
    listing.listing = true;
    EXPECT_EQ(written(LineDrawing::escapes, [&](ProgressLine& line) { line.update(listing); }), "");
    const std::string drawn = written(LineDrawing::escapes, [&](ProgressLine& line) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // past the redraw pause
        line.update(listing);
    });
    EXPECT_EQ(drawn.rfind("\r\033[K7 files, 0.0 MiB, ", 0), 0u) << drawn;
    EXPECT_NE(drawn.find(" MiB/s, 7 files listed so far"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find(" left"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find('/', drawn.find("files")), drawn.find("MiB/s") + 3) << drawn;
}

TEST(ProgressLine, FitsTheTerminalKeepingTheEndOfThePath) {
    struct Case {
        std::string path;
        std::size_t columns;
        std::string line;
    };
    const std::string figures = "3/9 files, 0.1/0.2 MiB";  // 22 columns
    const Case cases[] = {
        {"DATA/a.txt", 80, figures + "  DATA/a.txt"},
        {"DATA/textures/wall.rgba", 40, figures + "  ...es/wall.rgba"},
        {"DATA/textures/wall.rgba", 28, figures},  // no room for more than "..."
        {"DATA/a.txt", 35, figures + "  DATA/a.txt"},
        {"DATA/a.txt", 34, figures + "  .../a.txt"},
        {"", 80, figures},
        {"DATA/a.txt", 10, "3/9 files"},
        {"DATA/caf\xC3\xA9s/\xC3\xA9t\xC3\xA9.txt", 33, figures + "  ...\xC3\xA9.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitProgressLine(figures, c.path, c.columns), c.line)
            << c.path << " in " << c.columns;
    }
}

}  // namespace
}  // namespace kob::cli
