// Text refilled to a width, between words: for help that fits the terminal it is shown on.
#pragma once

#include <cstddef>
#include <string>

namespace kob::cli {

// `text` with each paragraph (paragraphs are separated by a blank line; the line breaks within
// one are not kept) refilled to lines of at most `width` columns, counted as UTF-8 characters.
// Words are never broken: one longer than `width` stands alone on its line.
std::string wrapText(const std::string& text, std::size_t width);

}  // namespace kob::cli
