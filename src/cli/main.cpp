// Entry point of `kob`: builds the command tree and runs the chosen subcommand.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/help_format.h"
#include "kob/kob.h"

int main(int argc, char** argv) {
    // A file size limit should fail the write with a message, not kill the process.
    kob::prepareProcess();

    CLI::App app{"kob: pack a folder tree of game data into a .kob archive, and read it back."};
    app.require_subcommand(1);
    // The same options on every system: on Windows CLI11 would also read "/x" as an option,
    // which takes a path such as "/data/game" for one.
    app.allow_windows_style_options(false);
    // Subcommands take the formatter that their parent has when they are added.
    app.formatter(std::make_shared<kob::cli::HelpFormatter>(kob::cli::helpWidth()));
    app.set_version_flag("--version", "kob " KOB_VERSION_TEXT);
    // Every error line of kob starts with "kob:", those of the parser too.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("kob: error: ") + e.what() + " (see kob --help)\n";
    });
    int exitStatus = kob::cli::kExitOk;
    // UTF-8 whatever the system's code page (on Windows argv would hold '?' for what the ANSI
    // code page lacks).
    std::vector<std::string> arguments = kob::commandLineArguments(argc, argv);
    // A command line that starts with a command's name needs that command alone. Setting up
    // all of them was a fifth of the instructions of listing a small archive, most of them
    // CLI11's, at every run of a script's loop.
    const std::pair<std::string_view, void (*)(CLI::App&, int&)> commands[] = {
        {"pack", kob::cli::addPackCommand},       {"list", kob::cli::addListCommand},
        {"extract", kob::cli::addExtractCommand}, {"verify", kob::cli::addVerifyCommand},
        {"diff", kob::cli::addDiffCommand},       {"update", kob::cli::addUpdateCommand},
    };
    const auto named = std::find_if(std::begin(commands), std::end(commands), [&](const auto& c) {
        return arguments.size() > 1 && arguments[1] == c.first;
    });
    if (named != std::end(commands)) {
        named->second(app, exitStatus);
    } else {
        for (const auto& command : commands) command.second(app, exitStatus);
    }
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : kob::cli::kExitFailed;
    } catch (const std::bad_alloc&) {
        // The commands that can name what they were doing say so themselves; for the rest (a
        // listing or a comparison of a table too large for the memory allowed) this is the word,
        // after the files they were writing have been removed on the way out.
        std::fputs("kob: error: not enough memory to finish\n", stderr);
        return kob::cli::kExitFailed;
    }
    return exitStatus;
}
