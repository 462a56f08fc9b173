#!/usr/bin/env bash
# Builds the libFuzzer targets (one per fuzz/*_fuzz.cpp) with clang in out/fuzz and runs each
# for a bounded time, keeping a corpus per target in out/fuzz/corpus/<target>.
#
#   fuzz/run.sh [seconds per target, default 60] [target ...]
#
# KOB_FUZZ_MAX_LEN sets libFuzzer's -max_len (default 16384). Exits non-zero when a target
# finds a crash; the input that caused it is left in out/fuzz/artifacts.
set -euo pipefail

seconds="${1:-60}"
[[ $# -gt 0 ]] && shift
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/out/fuzz"

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    for source in "$root"/fuzz/*_fuzz.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKOB_FUZZ=ON -DKOB_BUILD_TESTS=OFF \
    -DKOB_BUILD_BENCH=OFF -DKOB_BUILD_UI=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" -j2

mkdir -p "$build/artifacts"
failed=()
for target in "${targets[@]}"; do
    echo "== $target: ${seconds}s"
    mkdir -p "$build/corpus/$target"
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -max_len="${KOB_FUZZ_MAX_LEN:-16384}" \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
        "$build/corpus/$target" 2>"$build/$target.log"; then
        failed+=("$target")
        tail -n 40 "$build/$target.log"
    else
        grep -E "^(#[0-9]+.*DONE|Done|stat::number_of_executed_units)" "$build/$target.log" || true
    fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "crashed: ${failed[*]} (inputs in $build/artifacts)" >&2
    exit 1
fi
echo "no crashes"
