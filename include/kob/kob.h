// The kob library as another program uses it: pack a folder into an archive, open an archive and
// read its entries, extract it below a folder, verify it against its source. The `kob` command
// line and the `kobcreator` dialog include nothing else of the core.
//
// The types come from the headers included below; this header states what each call promises.
// What those headers declare besides (the writer, the packer's workers and buffer pools, byte
// and codec helpers, work buffers) is internal and may change without notice.
//
// Errors: every failure is a kob::Error (a stable ErrorCode, the subject it concerns, and a
// message that names it, quoted with quoteName or quotePath) or a value in a report. The library
// prints nothing and never ends the process. It keeps no state between calls but the process's list
// of outputs being written (see abandonPendingOutputs): runs in different threads do not meet
// unless they write the same path.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_facts.h"
#include "archive/archive_reader.h"
#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/method_check.h"
#include "archive/path_text.h"
#include "archive/temporary_file.h"
#include "pack/build_archive.h"
#include "pack/source_hints.h"
#include "pack/update_archive.h"
#include "platform/console.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "unpack/archive_diff.h"
#include "unpack/entry_selection.h"
#include "unpack/extract_archive.h"
#include "unpack/verify_archive.h"

namespace kob {

// ---- Errors and names -------------------------------------------------------------------------

// class Error (archive/error.h): code() is one of ErrorCode, stable across releases; subject()
// the path, entry name or archive concerned (may be empty); what() a message fit to show.

// `name` in single quotes for a message, control bytes (and C1 controls in UTF-8) written as
// \xNN and '\' as "\\", so that no file or entry name can forge a line on a terminal. Never
// throws but for exhausted memory; safe from any thread.
std::string quoteName(std::string_view name);
// The same without the quotes, for a name that stands alone on a line.
std::string escapeName(std::string_view name);
// quoteName and escapeName for a path of the system (a file, a folder, an archive): on Windows,
// where '\' separates names and no name holds one, '\' is shown as it is.
std::string quotePath(std::string_view path);
std::string escapePath(std::string_view path);

// enum class NameEncoding (platform/names.h): codePage, how the Windows builder records names
// (the system's ANSI code page; on POSIX the names' bytes), or utf8, the same on every machine.
// BuildRequest, ExtractRequest and VerifyRequest each have a nameEncoding.

// An entry name recorded in `encoding` as the program's own text (UTF-8 on Windows), to show it;
// the recorded bytes when they are not valid in the encoding. Safe from any thread.
inline std::string entryNameText(std::string_view name, NameEncoding encoding) {
    std::optional<std::string> text = platform::pathFromEntryName(name, encoding);
    return text ? std::move(*text) : std::string(name);
}

// ---- Reading an archive -----------------------------------------------------------------------

// class ArchiveReader (archive/archive_reader.h):
//   ArchiveReader::open(path, ReadOptions{}) opens an archive of any version and checks its
//     structure. Throws Error: a system error when the file cannot be read (notFound,
//     permission, io...), badArchive when it breaks a rule of the format (naming the offset).
//     ReadOptions::method gives the method string of a version 1 or 2 archive;
//     ReadOptions::maxEntrySize lowers the largest entry it will decode.
//   reader.read("DATA/a.txt") returns the entry's bytes. Throws Error: notFound when no entry
//     has that name, unknownMethod when a version 1 or 2 archive's method string is neither
//     recorded nor given (determineMethod() guesses it for version 2), corruptEntry when the
//     payload does not decode to its size, io when the archive cannot be read.
//   reader.readTo(entry, sink) hands the bytes to a ByteSink in pieces, memory bounded; a sink
//     whose wantsBytes() is false gets none of a small entry, which is only checked.
//   reader.entries() and reader.find(name) list the table; the views live as long as the reader.
//   Thread use: once opened, every const call may run from several threads at once;
//   determineMethod() may not run beside any other call.
// methodMisfit(reader) (archive/method_check.h): why a method string given for a version 1
// archive cannot be right (a payload that is no stream of it, or does not decode), or empty.
// commonPrefix(reader) (archive/archive_facts.h) the first name component all entries share;
// contentHashOf(reader, entry) a 64-bit FNV-1a hash of the entry's decoded bytes.

// ---- Packing a folder -------------------------------------------------------------------------

// Packs `request.sourceFolder` into the archive at `request.archivePath`. Never throws for
// anything that concerns the request, the tree or the archive: the report says what went in,
// what was left out and why (problems), and the failure when no archive was written. An archive
// already at the path is replaced only once the new one is complete. Hooks are called from the
// calling thread; a stop request through hooks.stop ends the run with ErrorCode::cancelled and
// replaces nothing. Runs request.jobs worker threads of its own, joined before it returns; with
// fewer when the system refuses some, or none, which the report's workerShortfall tells.
// With request.listSizes false the walk takes each file its folder's listing shows as regular
// without looking at its name, and its size is taken when it is opened: the progress then has
// no bytes total, and a stored archive too large for its files fails once the files opened so
// far overflow it rather than on the listing.
BuildReport buildArchive(const BuildRequest& request, const BuildHooks& hooks);

// platform::reserveHandles(handlesForBuild(request.jobs)) (platform/process.h and
// pack/build_archive.h) before a program starts threads of its own makes room for the handles a
// build may hold, which the system's table would otherwise grow to while the threads share it
// (on Linux, a wait of 20-30 ms at each growth); buildArchive makes the room itself otherwise.

// updateArchive(request) (pack/update_archive.h): a new archive with entries added, replaced or
// removed, the others' stored bytes copied; never throws, the report says what happened.

// holdsOnlyFolderNamed(folder, name) (pack/source_hints.h): true when `folder` holds nothing a
// walk takes but one folder `name`, as after extracting an archive whose names start with it.
// namePrefixProblem(prefix) (the same header): why extraction would refuse every entry named
// below `prefix`, or empty; buildArchive fails with ErrorCode::invalidArgument for such a prefix.

// selectEntries(reader, names) (unpack/entry_selection.h): the entries that names take, each an
// entry's name, a folder of entries, or a pattern with wildcards matched against whole names.

// ---- Extracting -------------------------------------------------------------------------------

// Writes the entries of an archive (all, or those named in request.names and below them) as
// files below request.destination, and never anywhere else: unsafe names and names whose path
// an earlier entry takes are refused, links already in the destination are not followed, and
// an existing file is replaced only with request.force (a FIFO, socket or device never is).
// No error and no stop leaves a partial file: a file below 1 MiB is made only once its bytes are
// decoded and sound, and written at once; a larger one takes its name only when complete. Never
// throws for anything that concerns the request, the archive or the destination:
// report.failure says why nothing could be done (archive unreadable, method unknown,
// destination unusable) or that it was cancelled; each entry handled has its outcome and cause
// in report.entries. Runs in the calling thread, which calls the hooks; a reader given in the
// request must not be used elsewhere meanwhile.
ExtractReport extractArchive(const ExtractRequest& request, const ExtractHooks& hooks);

// ---- Verifying --------------------------------------------------------------------------------

// Checks an archive's structure, decodes every entry, names each entry that extraction would
// refuse, and, given request.against, compares the entries with that folder walked exactly as
// buildArchive walks it (the same prefix and excludes): what differs, what is missing from the
// archive, what is only in it. Never throws for anything that concerns the request, the archive
// or the folder: report.problems lists what was found in order, report.failure says why the run
// could not be done (archive unreadable, method unknown, folder unusable) or that it was
// cancelled. Memory stays small whatever an entry claims. Runs in the calling thread, which
// calls the hooks; a reader given in the request must not be used elsewhere meanwhile.
VerifyReport verifyArchive(const VerifyRequest& request, const VerifyHooks& hooks);

// ---- Comparing two archives ------------------------------------------------------------------

// diffArchives(first, second, storage) (unpack/archive_diff.h): entries only in one, entries
// whose decoded bytes differ, and with `storage` those stored differently. Both readers must know
// their method string; an entry that does not decode is listed as damaged, never thrown.

// ---- Ending on a signal -----------------------------------------------------------------------

// Removes the temporary file of every output being written (an archive, an extracted file) and
// from then on refuses to create or commit any (ErrorCode::cancelled), so that nothing is
// replaced after it returns; returns what was being written. For the one thread of a front end
// that ends the process on a signal; safe beside running builds and extractions.
std::vector<AbandonedOutput> abandonPendingOutputs();

// ---- Front ends: the process, the terminal, stop signals --------------------------------------

// What a front end's main calls first, before any thread starts: a write past the process's
// file-size limit then fails (ErrorCode::limit, in a report like any full disk) instead of
// ending the process.
inline void prepareProcess() noexcept {
    platform::prepareProcess();
}

// The program's arguments as UTF-8, its own name first: `argv` on POSIX; on Windows the
// command line in UTF-16, so that names outside the ANSI code page arrive whole.
inline std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return platform::commandLineArguments(argc, argv);
}

// True when `stream` writes to (or reads from) a terminal, where a line may be redrawn in place.
inline bool isTerminal(std::FILE* stream) noexcept {
    return platform::isTerminal(stream);
}

// True when the terminal of `stream` erases a line by escape sequence; where it does not (an
// older Windows console), a line is redrawn with a carriage return and spaces.
inline bool takesEscapes(std::FILE* stream) noexcept {
    return platform::takesEscapes(stream);
}

// The width in columns of the terminal that `stream` writes to; 0 when unknown.
inline int terminalColumns(std::FILE* stream) noexcept {
    return platform::terminalColumns(stream);
}

// Writes `text` to the standard error stream at once, with no lock and no buffer of the C
// streams: for the last line of a process that a signal ends while other threads may print.
inline void writeToStandardError(std::string_view text) noexcept {
    platform::writeToStandardError(text);
}

// While one lives, the signals that ask a process to stop (SIGINT, SIGTERM and SIGHUP on POSIX)
// are taken by a thread of its own, which calls the callback given (typically
// abandonPendingOutputs and one line through writeToStandardError) and then ends the process by
// the same signal, so that the shell sees 130, 143 or 129 and a script that ran it stops too.
// Make it before the program starts any thread: threads started later leave the signals to it.
// A signal ignored at start (a background job's SIGINT, nohup's SIGHUP) stays ignored.
using StopOnSignals = platform::StopSignalGuard;

// Asks this process to stop as Ctrl-C at its console would, for a test's pause point; see
// platform::raiseStop.
inline void raiseStop() noexcept {
    platform::raiseStop();
}

}  // namespace kob
