// Entry names seen as paths: whether a name can safely become a file below an extraction
// folder, its components there, and how to show a name that may hold any byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kob {

struct EntryPath {
    // The folders and the file name, in order; empty and "." components are dropped.
    std::vector<std::string> components;
    // Why the name cannot be extracted safely; empty when it can.
    std::string problem;
};

// Splits `name` at '/'. A name is refused when it is empty, absolute (leading '/'), starts with
// a drive letter, holds a backslash, a zero byte or a ".." component, or names no file.
EntryPath splitEntryPath(std::string_view name);

// The rules of splitEntryPath that look at the whole name, not at its components.
std::string_view wholeNameProblem(std::string_view name);

// The same walk without a vector: hands each component that splitEntryPath keeps to
// `onComponent`, in order, and returns the problem that splitEntryPath names, empty when there
// is none (the components handed on then mean nothing). The problems are texts of the program,
// never of the name, so a view of them outlives any call. A template, so that the walk of
// every name in a large table makes no indirect call per component.
template <typename OnComponent>
std::string_view visitEntryPath(std::string_view name, OnComponent&& onComponent) {
    if (const std::string_view problem = wholeNameProblem(name); !problem.empty()) return problem;
    std::size_t kept = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view component = name.substr(start, end - start);
        if (component == "..") return "holds a '..' component";
        if (!component.empty() && component != ".") {
            onComponent(component);
            ++kept;
        }
        start = end + 1;
    }
    // "DATA/" or "./." would make a folder, or nothing, out of an entry that is a file.
    const std::size_t lastSlash = name.rfind('/');
    const std::string_view last =
        lastSlash == std::string_view::npos ? name : name.substr(lastSlash + 1);
    if (kept == 0 || last.empty() || last == ".") return "names a folder, not a file";
    return {};
}

// `name` without what roots it: leading '/'s and drive letters ("C:"), as many as there are
// ("/C:/a" gives "a"). Extraction puts the rest below its folder.
std::string_view withoutRoot(std::string_view name);

// `name` for a terminal: control bytes, and C1 controls in UTF-8, as \xNN and '\' as "\\",
// so that a hostile name cannot rewrite a line or pass for another.
std::string escapeName(std::string_view name);
// The same in single quotes, for messages.
std::string quoteName(std::string_view name);
// A path of the system for a terminal: as escapeName, but where '\' separates names (Windows)
// it is shown as it is, so that "C:\games\data" reads as typed. No name there can hold a '\'.
std::string escapePath(std::string_view path);
// The same in single quotes, for messages.
std::string quotePath(std::string_view path);

}  // namespace kob
