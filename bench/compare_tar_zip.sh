#!/usr/bin/env bash
# kob pack beside tar and zip on the same trees, same disk, warm cache: median of N runs of
# wall time, CPU time, peak memory and archive size, each also as a ratio to `tar -cf`.
#
# Trees: 100,000 small files (0.1-8 KiB in 1,000 folders), 20,000 and 10,000 of the same kind;
# real mixed data (copies of /usr/share/icons, /usr/share/X11, /usr/share/mime); and 8 large
# files, half random, half text.
#
# Then the speed and memory goals of packing and reading, each with its measured ratio (CPU
# time, the figure that holds on a shared machine) and whether it is met; the reads also of a
# stored archive, which does tar's work and no decoding.
#
# Usage: bench/compare_tar_zip.sh [path/to/kob] [runs]  (needs GNU time, zip, zstd, python3)
# KOB_BENCH_TREES=DIR keeps the generated trees in DIR and reuses them on the next run.
# KOB_BENCH_LARGE_MIB=N sizes the large files (default 64); KOB_BENCH_GOALS_ONLY=1 prints the
# goals alone.
set -euo pipefail
cd "$(dirname "$0")/.."
kob=$(realpath "${1:-out/release/src/cli/kob}")
runs=${2:-5}
[[ -x $kob ]] || { echo "build kob first (Release): see README, Benchmarks" >&2; exit 2; }
for tool in /usr/bin/time zip tar zstd python3; do
    command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install time zip zstd python3)" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kob-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
# One run: wall time, user and system CPU time to the microsecond (GNU time rounds to 10 ms, too
# coarse for reads that take 30 ms) and peak memory in KiB (GNU time's: a process started from
# Python would count Python's memory before it became the command), written to the file $1.
cat >"$work/measure.py" <<'PY'
import os, sys, time
devnull = os.open(os.devnull, os.O_RDWR)
memory = sys.argv[1] + ".rss"
start = time.monotonic()
pid = os.posix_spawnp("/usr/bin/time", ["/usr/bin/time", "-f", "%M", "-o", memory] + sys.argv[2:],
                      os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                                (os.POSIX_SPAWN_DUP2, devnull, 2)])
_, _, r = os.wait4(pid, 0)
wall = time.monotonic() - start
with open(memory) as f:
    rss = int(f.read().split()[-1])
with open(sys.argv[1], "w") as out:
    out.write("%.6f %.6f %.6f %d\n" % (wall, r.ru_utime, r.ru_stime, rss))
PY
trees=${KOB_BENCH_TREES:-$work}
large_mib=${KOB_BENCH_LARGE_MIB:-64}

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

make_large_tree() {  # folder, MiB per file: 8 files, 4 random and 4 text
    mkdir -p "$1"
    python3 - "$1" "$2" <<'PY'
import os, random, sys
root, size = sys.argv[1], int(sys.argv[2]) * 2**20
random.seed(8)
words = "tile mesh vertex shader level model texture sound entity light <node/> 0.5 1024".split()
block = " ".join(random.choice(words) for _ in range(200000)).encode()
for i in range(4):
    with open(os.path.join(root, "random%d.bin" % i), "wb") as f:
        f.write(os.urandom(size))
    with open(os.path.join(root, "text%d.txt" % i), "wb") as f:
        done = 0
        while done < size:
            start = random.randrange(len(block) // 2)
            piece = block[start:start + min(size - done, len(block) - start)]
            f.write(piece)
            done += len(piece)
PY
}

if [[ ! -f $trees/.complete-$large_mib ]]; then
    echo "generating trees in $trees ..." >&2
    mkdir -p "$trees"
    make_small_tree "$trees/small100k" 100000 100
    make_small_tree "$trees/small10k" 10000 10
    make_small_tree "$trees/small20k" 20000 20
    mkdir -p "$trees/mixed"
    cp -rL /usr/share/icons /usr/share/X11 /usr/share/mime "$trees/mixed/" 2>/dev/null || true
    rm -rf "$trees/large"
    make_large_tree "$trees/large" "$large_mib"
    touch "$trees/.complete-$large_mib"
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
    rm -rf "$out"
    eval "$cmd" >/dev/null 2>&1 || true  # warm the cache
    for ((i = 0; i < runs; i++)); do
        rm -rf "$out"
        sync
        python3 "$work/measure.py" "$work/t" sh -c "$cmd"
        read -r wall user sys rss <"$work/t"
        echo "$wall $(awk "BEGIN{print $user + $sys}") $rss $(du -sb "$out" 2>/dev/null | cut -f1 || echo 0)" >>"$work/samples"
    done
    echo "$(cut -d' ' -f1 "$work/samples" | median) $(cut -d' ' -f2 "$work/samples" | median)" \
         "$(cut -d' ' -f3 "$work/samples" | median) $(cut -d' ' -f4 "$work/samples" | median)"
}

# Runs the commands of one comparison in turns, each once per round, so that a machine that
# slows down or speeds up during the runs (a shared one does, by a third and more) moves them
# all alike and their ratios hold. Each command writes to its own OUT, removed just before its
# next run: a write of hundreds of MiB just after another command's output of that size was
# removed cost up to three times the system time, whichever command it was. Fills res[label]
# with "wall cpu rssKiB size" medians, and rounds[label] with the CPU time of each round in
# order, so that each of kob's runs can be set against the anchor's run of the same round.
# set_runs=N takes N rounds instead of `runs`.
declare -A res rounds
run_set() {  # tree folder, then "label|command template" for each command
    local src=$1 entry k i
    shift
    local -a labels=() cmds=()
    for entry in "$@"; do
        labels+=("${entry%%|*}")
        local cmd=${entry#*|}
        cmd=${cmd//SRC/$src}
        cmds+=("${cmd//OUT/$work/out.${#cmds[@]}}")
    done
    for k in "${!cmds[@]}"; do
        : >"$work/samples.$k"
        rm -rf "$work/out.$k"
        eval "${cmds[$k]}" >/dev/null 2>&1 || true  # warm the cache
    done
    for ((i = 0; i < ${set_runs:-$runs}; i++)); do
        for k in "${!cmds[@]}"; do
            rm -rf "$work/out.$k"
            sync
            python3 "$work/measure.py" "$work/t" sh -c "${cmds[$k]}"
            read -r wall user sys rss <"$work/t"
            echo "$wall $(awk "BEGIN{print $user + $sys}") $rss $(du -sb "$work/out.$k" 2>/dev/null | cut -f1 || echo 0)" >>"$work/samples.$k"
        done
    done
    for k in "${!cmds[@]}"; do rm -rf "$work/out.$k"; done
    for k in "${!cmds[@]}"; do
        res[${labels[$k]}]="$(cut -d' ' -f1 "$work/samples.$k" | median) $(cut -d' ' -f2 "$work/samples.$k" | median) $(cut -d' ' -f3 "$work/samples.$k" | median) $(cut -d' ' -f4 "$work/samples.$k" | median)"
        rounds[${labels[$k]}]="$(cut -d' ' -f2 "$work/samples.$k" | tr '\n' ' ')"
    done
}

if [[ -z ${KOB_BENCH_GOALS_ONLY:-} ]]; then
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
fi

# The goals: kob's CPU time over the anchor's, on every tree; peak memory of every kob run.
jobs=$(nproc)
mem_limit_kib=$(((64 + jobs) * 1024))
goal_line() {  # goal text, kob's label, the anchor's label, limit
    read -r _ kc km _ <<<"${res[$2]}"
    read -r _ ac _ _ <<<"${res[$3]}"
    # The ratio of the medians decides; beside it the spread of the ratios of each round's pair
    # of runs, taken a second or so apart, shows whether a goal met or missed held in every
    # round or only in the middle one.
    awk -v g="$1" -v k="$kc" -v a="$ac" -v lim="$4" -v m="$km" -v ml="$mem_limit_kib" \
        -v kr="${rounds[$2]}" -v ar="${rounds[$3]}" 'BEGIN {
        r = (a > 0 ? k / a : 0)
        n = split(kr, ks, " "); split(ar, as, " ")
        lo = 0; hi = 0
        for (i = 1; i <= n; i++) {
            q = (as[i] > 0 ? ks[i] / as[i] : 0)
            if (i == 1 || q < lo) lo = q
            if (i == 1 || q > hi) hi = q
        }
        printf "%-52s %6.2f  (goal <= %.1f) %-4s  rounds %4.2f-%4.2f  %7.3f / %7.3f s  peak %6.1f MiB %s\n",
            g, r, lim, (r <= lim ? "met" : "NOT"), lo, hi, k, a, m / 1024,
            (m <= ml ? "" : "(over memory goal)")
    }'
}
wall_line() {  # text, kob result, anchor result: wall time, which more jobs buy with CPU time
    read -r kw _ _ _ <<<"$2"
    read -r aw _ _ _ <<<"$3"
    awk -v g="$1" -v k="$kw" -v a="$aw" 'BEGIN {
        printf "%-52s %6.2f  (wall time)         %7.3f / %7.3f s\n", g, (a > 0 ? k / a : 0), k, a
    }'
}
echo
# Single rounds of the same commands differ by up to half on this kind of machine, more than a
# median of 5 settles: the packs and reads that take a second or less get three times the
# rounds, the extracts and the --method 12 packs, which take up to ten, keep `runs`.
quick_runs=$((3 * runs))
echo "goals (CPU time ratios, median of $quick_runs runs, $runs for extract and --method 12," \
     "taken in turns with the anchor's; the lowest and highest ratio of one round's pair of runs;" \
     "then kob's and the anchor's CPU seconds;" \
     "memory goal: peak <= $((64 + jobs)) MiB with $jobs workers)"
archives=$work/archives
mkdir -p "$archives"
for tree in small20k mixed large small100k; do
    src=$trees/$tree
    if [[ $tree != small100k ]]; then
        res=()
        set_runs=$quick_runs run_set "$src" "m0|$kob pack SRC -o OUT --format 1 --method 0" \
            "m0j1|$kob pack SRC -o OUT --format 1 --method 0 --jobs 1" \
            "v3|$kob pack SRC -o OUT --format 3" "v3j1|$kob pack SRC -o OUT --format 3 --jobs 1" \
            "tar|tar -cf OUT -C SRC ."
        goal_line "$tree: pack v1 --method 0 / tar -cf" m0 tar 1.0
        # The default runs a worker per core beside the walk and the writing: what that costs
        # in CPU time, and what it buys in wall time.
        goal_line "$tree: pack v1 --method 0 --jobs 1 / tar -cf" m0j1 tar 1.0
        wall_line "$tree: pack v1 --method 0, wall / tar -cf" "${res[m0]}" "${res[tar]}"
        goal_line "$tree: pack v3 / tar -cf" v3 tar 1.0
        # With one job: what the coding costs, without what running on every core adds.
        goal_line "$tree: pack v3 --jobs 1 / tar -cf" v3j1 tar 1.0
        # Version 3 codes or trial-codes every file, work that tar does not do; the workers
        # share it out over the cores.
        wall_line "$tree: pack v3, wall / tar -cf" "${res[v3]}" "${res[tar]}"
        run_set "$src" "m12|$kob pack SRC -o OUT --format 1 --method 12" \
            "zstd|sh -c 'tar -cf - -C SRC . | zstd -q -1 -T0 -o OUT'"
        goal_line "$tree: pack v1 --method 12 / tar -cf | zstd -1 -T0" m12 zstd 2.0
    fi
    "$kob" pack "$src" -o "$archives/$tree.kob" --format 3 >/dev/null
    tar -cf "$archives/$tree.tar" -C "$src" .
    # The same reads of a stored archive beside them: no decoding, so the work is tar's. The
    # difference is what decoding costs.
    # (A stored version 1 archive records no method string: it is given.)
    "$kob" pack "$src" -o "$archives/$tree-stored.kob" --format 1 --method 0 >/dev/null
    stored="--method 0 $archives/$tree-stored.kob"
    res=()
    run_set "$src" "x|sh -c 'mkdir -p OUT && $kob extract $archives/$tree.kob -C OUT'" \
        "xs|sh -c 'mkdir -p OUT && $kob extract $stored -C OUT'" \
        "tx|sh -c 'mkdir -p OUT && tar -xf $archives/$tree.tar -C OUT'"
    set_runs=$quick_runs run_set "$src" "v|$kob verify $archives/$tree.kob" \
        "vs|$kob verify $stored" "tv|tar -xOf $archives/$tree.tar"
    set_runs=$quick_runs run_set "$src" "l|$kob list $archives/$tree.kob" \
        "tl|tar -tf $archives/$tree.tar"
    goal_line "$tree: extract / tar -xf" x tx 1.0
    goal_line "$tree: verify / tar -xOf >/dev/null" v tv 1.5
    goal_line "$tree: list / tar -tf" l tl 1.0
    goal_line "$tree: extract, stored (v1 -m0) / tar -xf" xs tx 1.0
    goal_line "$tree: verify, stored (v1 -m0) / tar -xOf" vs tv 1.5
    rm -f "$archives/$tree.kob" "$archives/$tree-stored.kob" "$archives/$tree.tar"
done
