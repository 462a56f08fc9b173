// The progress line never reaches a narrow terminal's last column, and shows as much of the
// current file's path as fits, its end first.
#include <gtest/gtest.h>

#include "cli/progress_line.h"

namespace kob::cli {
namespace {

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
