#!/usr/bin/env bash
# Runs the real kobcreator under a file-size limit too small for its archive, on a virtual X
# display, as a user would with the keyboard: Return builds with the defaults, and the write
# past the limit must end in the status box (the program still running, no archive and nothing
# else left beside the program), then Return closes the box and Escape ends the program with
# status 0. A program that left the system's default for SIGXFSZ in place was ended by the
# signal at that write instead, without a word.
#
# Usage: file_size_limit_check.sh KOBCREATOR
# Needs Xvfb (unless DISPLAY names a running server) and xdotool; exit status 77 (skipped)
# without them, 0 when every check passes.
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 KOBCREATOR" >&2
    exit 2
fi
kobcreator=$(realpath "$1")
command -v xdotool >/dev/null || { echo "xdotool is not installed" >&2; exit 77; }
if [[ -z ${DISPLAY:-} ]]; then
    command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 77; }
fi
wait_seconds=${KOB_DIALOG_CHECK_TIMEOUT:-60}

work=$(mktemp -d)
xvfb_pid=""
dialog_pid=""
cleanup() {
    if [[ -n $dialog_pid ]] && kill -0 "$dialog_pid" 2>/dev/null; then kill "$dialog_pid"; fi
    if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [[ -z ${DISPLAY:-} ]]; then
    exec 3<> "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [[ -s $work/display ]] && break
        sleep 0.1
    done
    [[ -s $work/display ]] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$work/display")"
fi

# The program's folder: the program, and beside it the source folder its defaults name, with
# a file that does not shrink (a stored run of random bytes) well past the limit.
mkdir -p "$work/app/DATA"
cp "$kobcreator" "$work/app/kobcreator"
head -c 2000000 /dev/urandom >"$work/app/DATA/noise.bin"
echo "hello" >"$work/app/DATA/readme.txt"

window() {  # the visible window named exactly $1, waited for
    timeout "$wait_seconds" xdotool search --sync --onlyvisible --name "^$1\$" | head -n1
}

# 500 blocks of 1 KiB: the archive's first large write passes it.
(
    ulimit -f 500
    cd "$work/app"
    exec env QT_QPA_PLATFORM=xcb ./kobcreator
) &
dialog_pid=$!
dialog=$(window "KOBCreator") || fail "the dialog did not open"
xdotool windowfocus --sync "$dialog"
xdotool key Return
# The box, or the end of the program, whichever comes first.
box=""
for _ in $(seq $((wait_seconds * 10))); do
    kill -0 "$dialog_pid" 2>/dev/null || break
    box=$(xdotool search --onlyvisible --name "^KOBCreater Status:\$" 2>/dev/null | head -n1) || true
    [[ -n $box ]] && break
    sleep 0.1
done
if ! kill -0 "$dialog_pid" 2>/dev/null; then
    status=0
    wait "$dialog_pid" || status=$?
    dialog_pid=""
    fail "the program ended at the limit with status $status, without a word"
fi
[[ -n $box ]] || fail "no status box after the build"
leftover=$(cd "$work/app" && find . -mindepth 1 -maxdepth 1 ! -name DATA ! -name kobcreator)
[[ -z $leftover ]] || fail "left beside the program: $leftover"
xdotool windowfocus --sync "$box"
xdotool key Return
xdotool windowfocus --sync "$dialog"
xdotool key Escape
status=0
wait "$dialog_pid" || status=$?
dialog_pid=""
[[ $status -eq 0 ]] || fail "the program ended with status $status"
echo "ok: a write past the file-size limit ends in the status box"
