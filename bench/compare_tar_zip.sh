#!/usr/bin/env bash
# kob pack beside tar and zip on the same trees, same disk, warm cache: median of N runs of
# wall time, CPU time, peak memory and archive size, each also as a ratio to `tar -cf`.
#
# Trees: 100,000 small files (0.1-8 KiB in 1,000 folders) and 10,000 of the same kind;
# real mixed data (copies of /usr/share/icons, /usr/share/X11, /usr/share/mime); and 20 files
# of 50 MiB, half of them run-heavy.
#
# Usage: bench/compare_tar_zip.sh [path/to/kob] [runs]    (needs GNU time, zip, python3)
# KOB_BENCH_TREES=DIR keeps the generated trees in DIR and reuses them on the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
kob=$(realpath "${1:-out/release/src/cli/kob}")
runs=${2:-5}
[[ -x $kob ]] || { echo "build kob first (Release): see README, Benchmarks" >&2; exit 2; }
for tool in /usr/bin/time zip tar python3; do
    command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install time zip python3)" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kob-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
trees=${KOB_BENCH_TREES:-$work}

make_small_tree() {  # folder, number of files, files per folder
    python3 - "$1" "$2" "$3" <<'PY'
import os, random, sys
root, count, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(count)
words = [w.encode() for w in "tile mesh vertex shader level model texture sound entity light <node/>".split()]
for i in range(count):
    folder = os.path.join(root, "d%04d" % (i // per))
    if i % per == 0:
        os.makedirs(folder, exist_ok=True)
    size = random.randint(100, 8192)
    body = bytearray()
    while len(body) < size:
        if random.random() < 0.8:
            body += random.choice(words) + b" "
        else:
            body += bytes([random.randrange(256)]) * random.randint(2, 40)
    ext = random.choice([".xml", ".bin", ".txt", ".vert", ".frag", ".dat"])
    with open(os.path.join(folder, "f%06d%s" % (i, ext)), "wb") as f:
        f.write(body[:size])
PY
}

make_large_tree() {  # folder: 20 files of 50 MiB, 10 random and 10 run-heavy
    mkdir -p "$1"
    python3 - "$1" <<'PY'
import os, sys
root = sys.argv[1]
size = 50 * 2**20
block = bytes([0]) * 6000 + bytes(range(256)) * 2 + bytes([255]) * 3000
heavy = (block * (size // len(block) + 1))[:size]
for i in range(10):
    with open(os.path.join(root, "random%02d.bin" % i), "wb") as f:
        f.write(os.urandom(size))
    with open(os.path.join(root, "runs%02d.raw" % i), "wb") as f:
        f.write(heavy)
PY
}

if [[ ! -f $trees/.complete ]]; then
    echo "generating trees in $trees ..." >&2
    mkdir -p "$trees"
    make_small_tree "$trees/small100k" 100000 100
    make_small_tree "$trees/small10k" 10000 10
    mkdir -p "$trees/mixed"
    cp -rL /usr/share/icons /usr/share/X11 /usr/share/mime "$trees/mixed/" 2>/dev/null || true
    make_large_tree "$trees/large"
    touch "$trees/.complete"
fi

# label | command with OUT for the archive path and SRC for the tree
commands=(
    "kob v1 -m0|$kob pack SRC -o OUT --format 1 --method 0"
    "kob v3|$kob pack SRC -o OUT --format 3"
    "tar -cf|tar -cf OUT -C SRC ."
    "zip -0|sh -c 'cd SRC && zip -q -r -0 OUT .'"
    "zip -1|sh -c 'cd SRC && zip -q -r -1 OUT .'"
)

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

run_one() {  # tree folder, command template -> prints "wall cpu rssKiB size" medians
    local src=$1 template=$2 out="$work/out.archive"
    local cmd=${template//SRC/$src}
    cmd=${cmd//OUT/$out}
    : >"$work/samples"
    rm -f "$out"
    eval "$cmd" >/dev/null 2>&1 || true  # warm the cache
    for ((i = 0; i < runs; i++)); do
        rm -f "$out"
        sync
        /usr/bin/time -f "%e %U %S %M" -o "$work/t" sh -c "$cmd" >/dev/null 2>&1 || true
        read -r wall user sys rss <"$work/t"
        echo "$wall $(awk "BEGIN{print $user + $sys}") $rss $(stat -c %s "$out" 2>/dev/null || echo 0)" >>"$work/samples"
    done
    echo "$(cut -d' ' -f1 "$work/samples" | median) $(cut -d' ' -f2 "$work/samples" | median)" \
         "$(cut -d' ' -f3 "$work/samples" | median) $(cut -d' ' -f4 "$work/samples" | median)"
}

printf "%-14s %-9s %9s %9s %9s %12s   %s\n" tree command "wall s" "cpu s" "peak MiB" "size MiB" "ratio to tar: wall cpu mem size"
for tree in small10k small100k mixed large; do
    declare -A result=()
    for entry in "${commands[@]}"; do
        label=${entry%%|*}
        result[$label]=$(run_one "$trees/$tree" "${entry#*|}")
    done
    read -r tw tc tm ts <<<"${result[tar -cf]}"
    for entry in "${commands[@]}"; do
        label=${entry%%|*}
        read -r w c m s <<<"${result[$label]}"
        awk -v tree="$tree" -v label="$label" -v w="$w" -v c="$c" -v m="$m" -v s="$s" \
            -v tw="$tw" -v tc="$tc" -v tm="$tm" -v ts="$ts" 'BEGIN {
                printf "%-14s %-9s %9.2f %9.2f %9.1f %12.1f   %5.2f %5.2f %5.2f %5.2f\n",
                    tree, label, w, c, m / 1024, s / 1048576,
                    (tw > 0 ? w / tw : 0), (tc > 0 ? c / tc : 0), (tm > 0 ? m / tm : 0), (ts > 0 ? s / ts : 0)
            }'
    done
    if [[ $tree == small100k ]]; then
        echo "$tree kob v3 100k/10k wall: $(awk -v a="$(cut -d' ' -f1 <<<"${result[kob v3]}")" -v b="$k10" 'BEGIN{printf "%.2f", (b > 0 ? a / b : 0)}')x" \
             "(goal: at most 12x)"
    fi
    [[ $tree == small10k ]] && k10=$(cut -d' ' -f1 <<<"${result[kob v3]}")
    unset result
done
