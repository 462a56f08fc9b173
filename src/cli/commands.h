// The subcommands of `kob`. Each registers itself on the application and sets the exit
// status when it runs.
#pragma once

namespace CLI {
class App;
}

namespace kob::cli {

// Exit statuses shared by all commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;  // done, but something was skipped or found wrong
inline constexpr int kExitFailed = 2;    // could not be done; nothing was changed

void addPackCommand(CLI::App& app, int& exitStatus);
void addListCommand(CLI::App& app, int& exitStatus);
void addExtractCommand(CLI::App& app, int& exitStatus);
void addVerifyCommand(CLI::App& app, int& exitStatus);
void addDiffCommand(CLI::App& app, int& exitStatus);
void addUpdateCommand(CLI::App& app, int& exitStatus);

}  // namespace kob::cli
