#!/usr/bin/env bash
# The test command: installs what is missing, checks formatting, builds with warnings as
# errors, runs the whole suite, then again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the threaded suites under ThreadSanitizer (packing is multi-threaded), and then each
# fuzz target for 15 s from its checked-in seeds, with its speed and coverage; and the Windows
# build under wine: its suites, and archives byte-identical to the Linux kob's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
# Every build carries line tables, which is all a failure's stack needs: full debug information
# takes a third or more of each compile.
release_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

echo "== formatting (clang-format)"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== build and test"
cmake -S . -B out "${release_flags[@]}" -DKOB_WERROR=ON >/dev/null
cmake --build out -j"$jobs"
KOB_LARGE_FILE_TESTS=1 ctest --test-dir out --output-on-failure -j"$jobs"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
# The dialog's suites run in the plain stage; here the core, the codecs and the command line.
# -O1 keeps the stacks readable and runs the suites about twice as fast as -O0.
cmake -S . -B out/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
    -DKOB_SANITIZE=ON -DKOB_BUILD_BENCH=OFF -DKOB_BUILD_UI=OFF >/dev/null
cmake --build out/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir out/asan --output-on-failure -j"$jobs"

echo "== ThreadSanitizer"
cmake -S . -B out/tsan "${release_flags[@]}" -DKOB_TSAN=ON -DKOB_BUILD_BENCH=OFF \
    -DKOB_BUILD_UI=OFF >/dev/null
# Only the suites that run threads: the build run's workers, the commands over it, and the
# signal thread. The codecs and the format are single-threaded and checked by ASan above.
cmake --build out/tsan -j"$jobs" --target kob pack_test platform_test unpack_test cli_test
# The byte-identity test of large files codes megabytes in every version and method, which
# takes ThreadSanitizer over a minute; its threads are those of the streamed-file tests that
# run here, and the plain and ASan stages run it whole.
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir out/tsan --output-on-failure -j"$jobs" \
    -E '_NOT_BUILT$|^BuildRun\.LargeFilesStreamWithTheBytesOfWholeEntries$'

echo "== Windows (MinGW-w64, tests under wine)"
export WINEDEBUG=-all
# One wineserver for the whole stage: each wine start then takes ~0.15 s instead of seconds.
# (It says so and fails when one is already running: that one serves as well.)
wineserver -p 2>/dev/null || true
wine cmd /c exit >/dev/null 2>&1
# Wine hides dot-names unless told otherwise; Windows does not, and the tests pin that.
wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1
cmake -S . -B out/windows --toolchain cmake/mingw-w64.cmake "${release_flags[@]}" \
    -DKOB_WERROR=ON -DKOB_BUILD_BENCH=OFF >/dev/null
cmake --build out/windows -j"$jobs"
# A test that fails runs once more: wine itself now and then fails a process at its exit
# ("wine client error: write: Bad file descriptor") after the test has passed. A test that
# fails twice fails the stage.
ctest --test-dir out/windows --output-on-failure -j"$jobs" --repeat until-pass:2
bash tools/windows-identity.sh out/src/cli/kob out/windows/src/cli/kob.exe
# The desktop that the console programs above started has no display to draw the dialog on:
# it goes with the server, and the dialog's first window starts one on the check's display.
wineserver -k || true
wineserver -w 2>/dev/null || true
bash tests/ui/win32/dialog_check.sh out/windows/src/ui/win32/kobcreator.exe out/windows/src/cli/kob.exe
# The zip, and kobcreator.exe's answer through a redirected standard output.
bash tests/install/zip_check.sh out/windows
wine out/windows/src/ui/win32/kobcreator.exe --version | grep -qx 'kobcreator [0-9.]*' ||
    { echo "FAIL: kobcreator.exe --version did not print its version" >&2; exit 1; }
wineserver -k || true

if [[ -f fuzz/run.sh ]]; then
    echo "== fuzz"
    bash fuzz/run.sh "${KOB_FUZZ_SECONDS:-15}"
fi
