#!/usr/bin/env bash
# Builds the libFuzzer targets (one per fuzz/*_fuzz.cpp) with clang in out/fuzz and runs each
# for a bounded time from its checked-in seeds (fuzz/corpus/<target>, which it replays first)
# and the corpus it grows in out/fuzz/corpus/<target>. Then replays the corpora through a
# coverage build (out/fuzz-cov) and prints, per target, its executions per second and the
# line coverage of the code it exists for: from the checked-in seeds alone, and after the run.
#
#   fuzz/run.sh [seconds per target, default 60] [target ...]
#
# KOB_FUZZ_MAX_LEN sets libFuzzer's -max_len (default 1024). Exits non-zero when a target
# finds a crash; the input that caused it is left in out/fuzz/artifacts. make_corpus (built
# here) rewrites the seeds: out/fuzz/fuzz/make_corpus fuzz/corpus.
set -euo pipefail

seconds="${1:-60}"
[[ $# -gt 0 ]] && shift
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/out/fuzz"
cov="$root/out/fuzz-cov"
profdata="$(command -v llvm-profdata-14 || command -v llvm-profdata)"
llvmcov="$(command -v llvm-cov-14 || command -v llvm-cov)"

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    for source in "$root"/fuzz/*_fuzz.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

# The files each target exists for.
sources_of() {
    local decoders="src/codecs/rle_decode.cpp src/codecs/prefix_decode.cpp"
    case "$1" in
        codecs_decode_fuzz)
            echo "$decoders src/codecs/rle_stream_decode.cpp src/codecs/prefix_stream_decode.cpp" \
                "src/codecs/stream_decoder.cpp"
            ;;
        codecs_roundtrip_fuzz) echo "$decoders src/codecs/rle_encode.cpp src/codecs/prefix_encode.cpp" ;;
        reader_fuzz) echo "$decoders src/archive/archive_reader.cpp src/archive/payload_decode.cpp" ;;
        archive_roundtrip_fuzz)
            echo "src/archive/archive_writer.cpp src/archive/methods.cpp" \
                "src/archive/archive_reader.cpp src/archive/payload_decode.cpp"
            ;;
        *) echo "$decoders" ;;
    esac
}

configure() {
    CC=clang CXX=clang++ cmake -S "$root" -B "$1" -DKOB_FUZZ=ON -DKOB_BUILD_TESTS=OFF \
        -DKOB_BUILD_BENCH=OFF -DKOB_BUILD_UI=OFF "${@:2}" >/dev/null
}
# Line tables are all that a crash's stack needs, and compile in a fraction of full debug
# information's time; the coverage build, which only replays, needs none and no optimising.
configure "$build" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build "$build" --target "${targets[@]}" -j2
configure "$cov" -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -DNDEBUG"
cmake --build "$cov" --target "${targets[@]}" -j2

mkdir -p "$build/artifacts"
failed=()
declare -A speed
for target in "${targets[@]}"; do
    echo "== $target: ${seconds}s"
    mkdir -p "$build/corpus/$target"
    dict=()
    [[ -f "$root/fuzz/$target.dict" ]] && dict=(-dict="$root/fuzz/$target.dict")
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -max_len="${KOB_FUZZ_MAX_LEN:-1024}" \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 "${dict[@]}" \
        "$build/corpus/$target" "$root/fuzz/corpus/$target" 2>"$build/$target.log"; then
        failed+=("$target")
        tail -n 40 "$build/$target.log"
    fi
    speed[$target]="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/$target.log")"
done

# Line coverage of `target`'s own files after replaying the given corpus folders.
coverage() {
    local target="$1"
    local runs="$cov/runs/$target"
    shift
    rm -rf "$runs" && mkdir -p "$runs"
    local inputs=()
    for dir in "$@"; do
        [[ -d "$dir" ]] && inputs+=("$dir"/*)
    done
    # Replays in batches, one profile each; the fuzzer's main runs each file once.
    local i=0
    while ((i < ${#inputs[@]})); do
        LLVM_PROFILE_FILE="$runs/%p.profraw" "$cov/fuzz/$target" -runs=1 \
            "${inputs[@]:i:500}" >/dev/null 2>&1 || true
        i=$((i + 500))
    done
    "$profdata" merge -sparse "$runs"/*.profraw -o "$runs/merged.profdata"
    # The report names files relative to the build; lines and missed lines are columns 8, 9.
    "$llvmcov" report "$cov/fuzz/$target" -instr-profile="$runs/merged.profdata" |
        awk -v files="$(sources_of "$target")" '
            BEGIN { n = split(files, f, " ") }
            { for (i = 1; i <= n; ++i) if (substr($1, length($1) - length(f[i]) + 1) == f[i]) {
                  lines += $8; missed += $9 } }
            END { if (lines) printf "%.1f%%\n", 100 * (lines - missed) / lines; else print "?" }'
}

echo
printf '%-24s %12s %14s %14s   %s\n' target "exec/s" "lines (seeds)" "lines (run)" "code it exists for"
for target in "${targets[@]}"; do
    seeds="$(coverage "$target" "$root/fuzz/corpus/$target")"
    grown="$(coverage "$target" "$root/fuzz/corpus/$target" "$build/corpus/$target")"
    printf '%-24s %12s %14s %14s   %s\n' "$target" "${speed[$target]:-?}" "$seeds" "$grown" \
        "$(sources_of "$target" | sed 's|src/[a-z]*/||g')"
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "crashed: ${failed[*]} (inputs in $build/artifacts)" >&2
    exit 1
fi
echo "no crashes"
