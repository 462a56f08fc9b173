// runCommand: std::system with output redirected to temporary files.
#include "support/run_command.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace kob::test {

namespace {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

CommandResult runCommand(const std::string& command) {
    TempDir capture;
    const std::string full = "KOB=" + shellQuote(KOB_CLI_PATH) + "; export KOB; (" + command +
                             ") >" + shellQuote((capture / "out").string()) + " 2>" +
                             shellQuote((capture / "err").string()) + " </dev/null";
    const int raw = std::system(full.c_str());
    CommandResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(capture / "out");
    result.err = slurp(capture / "err");
    return result;
}

}  // namespace kob::test
