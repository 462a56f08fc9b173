#!/usr/bin/env bash
# The test command: installs what is missing, builds, runs the whole suite, then runs it again
# under AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for 15 s from its
# checked-in seeds, with its speed and coverage.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)

cmake -S . -B out -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build out -j"$jobs"
ctest --test-dir out --output-on-failure -j"$jobs"

cmake -S . -B out/asan -DCMAKE_BUILD_TYPE=Debug -DKOB_SANITIZE=ON -DKOB_BUILD_BENCH=OFF >/dev/null
cmake --build out/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir out/asan --output-on-failure -j"$jobs"

if [[ -x fuzz/run.sh || -f fuzz/run.sh ]]; then
    bash fuzz/run.sh "${KOB_FUZZ_SECONDS:-15}"
fi
