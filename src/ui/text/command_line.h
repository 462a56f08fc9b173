// What kobcreator answers on its command line before any window opens: --help and --version
// print and exit; the dialog takes no other input, so anything else is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kob::ui {

struct CommandLineAnswer {
    int exitStatus = 0;
    std::string text;  // ends with a newline
    bool toStandardError = false;
};

// The answer to the arguments after the program's name, or none when the dialog should open
// (no arguments). Several arguments are answered by the first.
std::optional<CommandLineAnswer> answerCommandLine(const std::vector<std::string_view>& args);

}  // namespace kob::ui
