// kobcreator's --help and --version, and the refusal of any other argument.
#include "ui/text/command_line.h"

#include "kob/kob.h"

namespace kob::ui {

namespace {

// Turns the first argument into a text, an output stream and an exit status, and leaves the
// printing to the caller. An answer means the program ends without a window; no answer means the
// dialog opens.
constexpr std::string_view kHelp =
    "Usage: kobcreator [--help | --version]\n"
    "\n"
    "Opens the builder dialog, which packs a folder tree into a .kob archive.\n"
    "Its fields start as the folder DATA and the archive gamedata.kob beside the program,\n"
    "or in the current folder when the program's folder is not writable (an installed\n"
    "program), the name prefix DATA, the method string 1 and the version 3.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print this help and exit\n"
    "  --version      Print the version and exit\n"
    "\n"
    "Exit status: 0 once the dialog is closed, whatever it built; 2 for any other argument.\n";

}  // namespace

std::optional<CommandLineAnswer> answerCommandLine(const std::vector<std::string_view>& args) {
    // This check also makes front() below valid.
    if (args.empty()) return std::nullopt;
    const std::string_view first = args.front();
    if (first == "--help" || first == "-h") return CommandLineAnswer{0, std::string(kHelp), false};
    // The adjacent literals join at compile time, so KOB_VERSION_TEXT must be a string literal.
    if (first == "--version")
        return CommandLineAnswer{0, "kobcreator " KOB_VERSION_TEXT "\n", false};
    // Later arguments are not looked at: "--help x" prints the help, "x --help" ends here with
    // status 2.
    return CommandLineAnswer{2,
                             "kobcreator: " + quoteName(first) +
                                 " is not an option: the dialog takes no input (see "
                                 "kobcreator --help)\n",
                             true};
}

}  // namespace kob::ui
