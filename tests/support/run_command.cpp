// runCommand: the command run by a shell with its output redirected to temporary files;
// /bin/sh on POSIX, cmd.exe on Windows, with the few shell forms that the tests use (quoting,
// "$KOB", cd) put in cmd's terms.
#include "support/run_command.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/text_win32.h"
#else
#include <sys/wait.h>
#endif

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

#ifdef _WIN32

// The command in cmd's terms: single quotes become double ones, "$KOB" the program's path, and
// "cd" also changes the drive.
std::string forCmd(const std::string& command) {
    std::string out;
    bool inSingle = false;
    bool inDouble = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (!inDouble && c == '\'') {
            inSingle = !inSingle;
            out += '"';
        } else if (!inSingle && c == '"') {
            inDouble = !inDouble;
            out += c;
        } else if (!inSingle && command.compare(i, 4, "$KOB") == 0) {
            out += KOB_CLI_PATH;
            i += 3;
        } else if (!inSingle && !inDouble && command.compare(i, 3, "cd ") == 0 &&
                   (i == 0 || command[i - 1] == ' ')) {
            out += "cd /d ";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

#endif

std::string shellQuote(const std::string& text) {
#ifdef _WIN32
    // Paths and arguments in the tests hold no double quote.
    return '"' + text + '"';
#else
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
#endif
}

CommandResult runCommand(const std::string& command) {
    TempDir capture;
#ifdef _WIN32
    // The output goes to files handed to the child as its standard handles: wine's cmd does
    // not take redirections after a parenthesised group.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto create = [&](const std::filesystem::path& path, DWORD access, DWORD disposition) {
        return ::CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const HANDLE out = create(capture / "out", GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = create(capture / "err", GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE in = create("NUL", GENERIC_READ, OPEN_EXISTING);
    std::wstring line = platform::win32::widen("cmd.exe /s /c \"" + forCmd(command) + "\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    CommandResult result;
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &process)) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    for (const HANDLE h : {in, out, err}) {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    result.out = slurp(capture / "out");
    result.err = slurp(capture / "err");
    return result;
#else
    const std::string full = "KOB=" + shellQuote(KOB_CLI_PATH) + "; export KOB; (" + command +
                             ") >" + shellQuote((capture / "out").string()) + " 2>" +
                             shellQuote((capture / "err").string()) + " </dev/null";
    const int raw = std::system(full.c_str());
    CommandResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(capture / "out");
    result.err = slurp(capture / "err");
    return result;
#endif
}

}  // namespace kob::test
