// The help formatter: wrapText over the description column (CLI11 indents each line that it
// breaks) and over the footers.
#include "cli/help_format.h"

#include <cstdlib>

#include "cli/wrap_text.h"
#include "kob/kob.h"

namespace kob::cli {

namespace {

// The narrowest the description column gets, however narrow the terminal.
constexpr std::size_t kMinDescriptionWidth = 20;

}  // namespace

std::size_t helpWidth() {
    if (const int columns = terminalColumns(stdout); columns > 0) {
        return static_cast<std::size_t>(columns);
    }
    if (const char* text = std::getenv("COLUMNS"); text != nullptr) {
        char* end = nullptr;
        const long columns = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && columns > 0 && columns < 10000) {
            return static_cast<std::size_t>(columns);
        }
    }
    return 80;
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    const std::string description = app->get_description();
    if (description.empty()) return {};
    return wrapText(description, width_ > 1 ? width_ - 1 : width_) + "\n";
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
    // One column short of the edge: a line that fills the last column wraps on some terminals.
    const std::size_t column = get_column_width();
    const std::size_t room =
        width_ > column + kMinDescriptionWidth + 1 ? width_ - column - 1 : kMinDescriptionWidth;
    return wrapText(option->get_description(), room);
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    const std::string footer = app->get_footer();
    if (footer.empty()) return {};
    return wrapText(footer, width_ > 1 ? width_ - 1 : width_) + "\n";
}

}  // namespace kob::cli
