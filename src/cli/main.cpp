// Entry point of `kob`: builds the command tree and runs the chosen subcommand.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>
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
    kob::cli::addPackCommand(app, exitStatus);
    kob::cli::addListCommand(app, exitStatus);
    kob::cli::addExtractCommand(app, exitStatus);
    kob::cli::addVerifyCommand(app, exitStatus);
    kob::cli::addDiffCommand(app, exitStatus);
    kob::cli::addUpdateCommand(app, exitStatus);
    // UTF-8 whatever the system's code page (on Windows argv would hold '?' for what the ANSI
    // code page lacks).
    std::vector<std::string> arguments = kob::commandLineArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : kob::cli::kExitFailed;
    }
    return exitStatus;
}
