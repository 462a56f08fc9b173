#!/usr/bin/env bash
# Packs generated trees and prints wall time, CPU time and peak memory for each:
#   - 10,000 and 100,000 small files (linear in entries: the second at most 12x the first);
#   - few large files (peak memory below 4 x the largest file + 64 MiB per worker).
# Usage: bench/pack_scaling.sh [path/to/kob]   (default: out/src/cli/kob, built Release)
set -euo pipefail
cd "$(dirname "$0")/.."
kob=${1:-out/src/cli/kob}
[[ -x $kob ]] || { echo "build kob first: cmake -S . -B out && cmake --build out --target kob" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "needs GNU time: apt-get install time" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_small_tree() {  # folder, number of files: 0.1 to 8 KiB each, 100 files per folder
    local root=$1 count=$2
    python3 - "$root" "$count" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
random.seed(count)
words = [w.encode() for w in "tile mesh vertex shader level model texture sound entity light".split()]
for i in range(count):
    folder = os.path.join(root, "d%04d" % (i // 100))
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    size = random.randint(100, 8192)
    body = bytearray()
    while len(body) < size:
        body += random.choice(words) + b" " if random.random() < 0.8 else bytes([random.randrange(256)]) * random.randint(2, 40)
    ext = random.choice([".xml", ".bin", ".txt", ".vert", ".dat"])
    with open(os.path.join(folder, "f%06d%s" % (i, ext)), "wb") as f:
        f.write(body[:size])
PY
}

make_large_tree() {  # folder: 4 files of 64 MiB, half run-heavy, half random
    local root=$1
    mkdir -p "$root"
    for i in 0 1; do
        head -c $((64 << 20)) /dev/urandom >"$root/random$i.bin"
        python3 -c "
import sys
block = bytes([7]) * 4000 + bytes(range(256)) * 4
sys.stdout.buffer.write((block * (64 * 2**20 // len(block) + 1))[:64 * 2**20])" >"$root/runs$i.bin"
    done
}

measure() {  # label, then the command
    local label=$1
    shift
    sync
    "$@" >/dev/null 2>&1  # warm the cache
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || true
    read -r wall user sys rss <"$work/time"
    printf "%-34s %9.2f s wall %9.2f s cpu %9.1f MiB peak\n" "$label" "$wall" "$(awk "BEGIN{print $user + $sys}")" "$(awk "BEGIN{print $rss / 1024}")"
    echo "$wall"  >"$work/last"
}

echo "generating trees in $work ..."
make_small_tree "$work/small10k" 10000
make_small_tree "$work/small100k" 100000
make_large_tree "$work/large"

for jobs in 1 0; do
    echo "--- jobs=$jobs (0: all cores)"
    for fmt in "1 --method 0" "3"; do
        measure "10,000 files, v$fmt" "$kob" pack "$work/small10k" -o "$work/out.kob" --jobs $jobs --format $fmt
        t10=$(cat "$work/last")
        measure "100,000 files, v$fmt" "$kob" pack "$work/small100k" -o "$work/out.kob" --jobs $jobs --format $fmt
        t100=$(cat "$work/last")
        printf "%-34s %9.2f x\n" "  100k / 10k time ratio" "$(awk "BEGIN{print $t100 / $t10}")"
        measure "4 x 64 MiB files, v$fmt" "$kob" pack "$work/large" -o "$work/out.kob" --jobs $jobs --format $fmt
    done
    measure "4 x 64 MiB files, v1 --method 12" "$kob" pack "$work/large" -o "$work/out.kob" --jobs $jobs --format 1 --method 12
done
echo "memory goal: peak below 4 x 64 MiB + 64 MiB = 320 MiB per worker"
