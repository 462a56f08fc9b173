// wrapText: greedy filling, word by word.
#include "cli/wrap_text.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace kob::cli {

namespace {

// Text is cut at blank lines into paragraphs, and each is read word by word onto lines whose width
// is tracked in columns. A column is any byte that is not a UTF-8 continuation byte, so a two-byte
// letter counts once.
std::size_t columnsOf(const std::string& word) {
    return static_cast<std::size_t>(std::count_if(word.begin(), word.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
    }));
}

std::vector<std::string> paragraphsOf(const std::string& text) {
    std::vector<std::string> paragraphs;
    std::size_t start = 0;
    // With <=, empty text still gives one empty paragraph, and text ending in a blank line keeps
    // it.
    while (start <= text.size()) {
        std::size_t end = text.find("\n\n", start);
        if (end == std::string::npos) end = text.size();
        paragraphs.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return paragraphs;
}

}  // namespace

std::string wrapText(const std::string& text, std::size_t width) {
    std::string out;
    bool firstParagraph = true;
    for (const std::string& paragraph : paragraphsOf(text)) {
        if (!firstParagraph) out += "\n\n";
        firstParagraph = false;
        std::istringstream words(paragraph);
        std::size_t lineColumns = 0;
        for (std::string word; words >> word;) {
            const std::size_t columns = columnsOf(word);
            // The 1 is the joining space: at width 10, five columns plus a four-column word fit
            // exactly. An empty line never breaks, so an overlong word gets no blank line before
            // it.
            if (lineColumns > 0 && lineColumns + 1 + columns > width) {
                out += '\n';
                lineColumns = 0;
            } else if (lineColumns > 0) {
                out += ' ';
                ++lineColumns;
            }
            out += word;
            lineColumns += columns;
        }
    }
    return out;
}

}  // namespace kob::cli
