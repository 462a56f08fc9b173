// Runs a shell command and captures its exit status, standard output and standard error.
#pragma once

#include <filesystem>
#include <string>

namespace kob::test {

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `command` with /bin/sh; the path of the `kob` binary under test is in $KOB.
CommandResult runCommand(const std::string& command);

// Quotes `text` for the shell.
std::string shellQuote(const std::string& text);
// Quotes a path for the shell.
inline std::string quotedPath(const std::filesystem::path& path) {
    return shellQuote(path.string());
}

}  // namespace kob::test
