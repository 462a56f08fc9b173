#!/usr/bin/env bash
# Measures the codecs beside lz4 and zstd on the same three 64 MiB inputs (real text from
# /usr/share, run-heavy data, random bytes) and prints the speeds in MB/s (10^6 bytes/s).
#
#   bench/codecs_compare.sh [repetitions, default 5]
#
# Builds codecs_bench in out/codecs-rel (Release). lz4 -b1 and zstd -b1 report their fastest
# run; ours are the fastest of the given repetitions, wall clock, output buffers reused.
# "known" decodes get the original length (as a reader of an archive entry has it),
# "counted" decodes pass 0 and count the output first.
set -euo pipefail

repetitions="${1:-5}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/out/codecs-rel"
for tool in lz4 zstd; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKOB_BUILD_TESTS=OFF \
    -DKOB_BUILD_UI=OFF >/dev/null
cmake --build "$build" --target codecs_bench -j2 >/dev/null
bench="$build/bench/codecs_bench"

inputs="$(mktemp -d)"
trap 'rm -rf "$inputs"' EXIT
"$bench" --kob_write_inputs="$inputs"

# "compress decompress" in MB/s from the last result line of `lz4 -b1` or `zstd -b1`.
tool_speeds() {
    "$1" -b1 "$2" 2>&1 | tr '\r' '\n' | grep 'MB/s' | tail -n 1 |
        grep -oE '[0-9]+(\.[0-9]+)? MB/s' | awk '{printf "%s ", $1}'
}

# "name MB/s" for each of our benchmarks on one input: the fastest repetition.
our_speeds() {
    local json="$inputs/$1.json"
    KOB_BENCH_INPUTS="$inputs" "$bench" --benchmark_filter="/$1(/|$)" \
        --benchmark_repetitions="$repetitions" --benchmark_out="$json" \
        --benchmark_out_format=json >/dev/null 2>"$inputs/$1.log"
    awk -F'"' '
        /"name":/ { name = $4; sub(/\/real_time$/, "", name) }
        /"run_type": "aggregate"/ { name = "" }
        /"bytes_per_second":/ && name != "" {
            split($0, parts, ":"); rate = parts[2] + 0
            if (rate > best[name]) best[name] = rate
        }
        END { for (n in best) printf "%s %.0f\n", n, best[n] / 1e6 }' "$json"
}

declare -A speed
for input in text runs random; do
    file="$inputs/$input.bin"
    read -r c d <<<"$(tool_speeds lz4 "$file")"
    speed[$input/lz4c]=$c speed[$input/lz4d]=$d
    read -r c d <<<"$(tool_speeds zstd "$file")"
    speed[$input/zstdc]=$c speed[$input/zstdd]=$d
    while read -r name mbs; do
        speed[$name]=$mbs
    done < <(our_speeds "$input")
done

ops=("rleEncode" "rleDecode known:1" "rleDecode known:0" "prefixEncode" "prefixDecode known:1"
     "prefixDecode known:0")
labels=("rleEncode" "rleDecode known" "rleDecode counted" "prefixEncode" "prefixDecode known"
        "prefixDecode counted")
key() {  # key <input> <op>
    local op=$2
    [[ $op == *" "* ]] && echo "${op% *}/$1/${op#* }" || echo "$op/$1"
}

printf '\n%-22s %10s %10s %10s\n' "MB/s" text runs random
for i in "${!ops[@]}"; do
    printf '%-22s' "${labels[$i]}"
    for input in text runs random; do printf ' %10s' "${speed[$(key "$input" "${ops[$i]}")]:-?}"; done
    printf '\n'
done
for row in "lz4c:lz4 -1 compress" "lz4d:lz4 -1 decompress" "zstdc:zstd -1 compress" \
    "zstdd:zstd -1 decompress"; do
    printf '%-22s' "${row#*:}"
    for input in text runs random; do printf ' %10s' "${speed[$input/${row%%:*}]:-?}"; done
    printf '\n'
done

verdict() {  # verdict <label> <ours> <theirs>
    awk -v l="$1" -v a="$2" -v b="$3" \
        'BEGIN { printf "%-52s %8.0f vs %8.0f  %s\n", l, a, b, (a + 0 > b + 0 ? "met" : "MISSED") }'
}
echo
echo "Goals on text:"
verdict "rleEncode faster than lz4 compression" "${speed[rleEncode/text]}" "${speed[text/lz4c]}"
verdict "rleDecode (known) faster than lz4 decompression" "${speed[rleDecode/text/known:1]}" \
    "${speed[text/lz4d]}"
verdict "prefixEncode faster than zstd -1 compression" "${speed[prefixEncode/text]}" \
    "${speed[text/zstdc]}"
verdict "prefixDecode (known) at least zstd -1 decompression" \
    "${speed[prefixDecode/text/known:1]}" "$(awk -v z="${speed[text/zstdd]}" 'BEGIN{print z - 0.5}')"
echo "Below 500 MB/s:"
below=0
for input in text runs random; do
    for i in "${!ops[@]}"; do
        v="${speed[$(key "$input" "${ops[$i]}")]:-0}"
        if ((v < 500)); then
            printf '  %-22s %-7s %6s\n' "${labels[$i]}" "$input" "$v"
            below=1
        fi
    done
done
((below)) || echo "  none"
