// Help that fits the terminal: option descriptions and footers wrapped at its width, between
// words and never through one, so that a narrow window still reads cleanly.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

namespace kob::cli {

// The width to wrap help at: the terminal's, else $COLUMNS, else 80.
std::size_t helpWidth();

class HelpFormatter : public CLI::Formatter {
  public:
    explicit HelpFormatter(std::size_t width) : width_(width) {}

    std::string make_description(const CLI::App* app) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
    std::string make_footer(const CLI::App* app) const override;

  private:
    std::size_t width_;
};

}  // namespace kob::cli
