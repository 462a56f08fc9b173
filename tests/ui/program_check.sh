#!/usr/bin/env bash
# Runs the real kobcreator on a virtual X display as a user would with the keyboard, Return
# building with the defaults (the folder DATA and gamedata.kob beside the program), where the
# process itself meets what the dialog's own tests cannot give it:
#
#   file-size-limit  a file-size limit too small for the archive. The write past it must end in
#                    the status box, the program still running and nothing left beside it;
#                    Return closes the box and Escape ends the program with status 0. With the
#                    system's default for SIGXFSZ the signal ended it at that write, without a
#                    word.
#   stop-signal      SIGTERM halfway through the build, on a system that makes no unnamed files
#                    (the program runs in a mount namespace of its own without /proc, as on a
#                    file system that has none, FAT or NTFS). The program must end by the
#                    signal (143) with the old archive as it was and no hidden temporary file
#                    left beside it.
#
# Usage: program_check.sh KOBCREATOR CHECK
# Needs Xvfb (unless DISPLAY names a running server) and xdotool, and for stop-signal unshare
# with the right to mount; exit status 77 (skipped) without them, 0 when every check passes.
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/virtual_display.sh"

if [[ $# -ne 2 ]]; then
    echo "usage: $0 KOBCREATOR file-size-limit|stop-signal" >&2
    exit 2
fi
kobcreator=$(realpath "$1")
check=$2
skip() {
    echo "skipped: $*" >&2
    exit 77
}
command -v xdotool >/dev/null || skip "xdotool is not installed"
if [[ -z ${DISPLAY:-} ]]; then
    command -v Xvfb >/dev/null || skip "Xvfb is not installed"
fi
if [[ $check == stop-signal ]]; then
    unshare -m --propagation private sh -c 'mount -t tmpfs none /proc' 2>/dev/null ||
        skip "no mount namespace of our own"
fi
wait_seconds=${KOB_DIALOG_CHECK_TIMEOUT:-60}

work=$(mktemp -d)
xvfb_pid=""
dialog_pid=""
cleanup() {
    if [[ -n $dialog_pid ]] && kill -0 "$dialog_pid" 2>/dev/null; then kill -KILL "$dialog_pid"; fi
    if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

start_virtual_display

# The program's folder: the program, and beside it the source folder its defaults name, with
# random bytes that do not shrink past the limit, or a sparse file of 1 GiB that takes the build
# seconds to read and run-length code (and the disk nothing), long enough to stop it halfway.
app=$work/app
mkdir -p "$app/DATA"
cp "$kobcreator" "$app/kobcreator"
echo "hello" >"$app/DATA/readme.txt"
case $check in
    file-size-limit)
        head -c 2000000 /dev/urandom >"$app/DATA/noise.bin"
        (
            ulimit -f 500 # blocks of 1 KiB: the archive's first large write passes it
            cd "$app"
            exec env QT_QPA_PLATFORM=xcb ./kobcreator
        ) &
        ;;
    stop-signal)
        truncate -s 1G "$app/DATA/zeros.bin"
        echo "old archive" >"$app/gamedata.kob"
        (
            cd "$app"
            exec unshare -m --propagation private sh -c \
                'mount -t tmpfs none /proc && exec env QT_QPA_PLATFORM=xcb ./kobcreator'
        ) &
        ;;
    *)
        echo "unknown check '$check'" >&2
        exit 2
        ;;
esac
dialog_pid=$!

leftover() {  # what lies beside the program besides the folder, the program and $1
    (cd "$app" && find . -mindepth 1 -maxdepth 1 ! -name DATA ! -name kobcreator ! -name "$1")
}

dialog=$(timeout "$wait_seconds" xdotool search --sync --onlyvisible --name "^KOBCreator\$" |
    head -n1) || fail "the dialog did not open"
xdotool windowfocus --sync "$dialog"
xdotool key Return

if [[ $check == stop-signal ]]; then
    # The build's hidden temporary file, then the signal while it is there.
    temporary=""
    for _ in $(seq $((wait_seconds * 20))); do
        temporary=$(leftover gamedata.kob)
        [[ -n $temporary ]] && break
        kill -0 "$dialog_pid" 2>/dev/null || fail "the program ended before the signal"
        sleep 0.05
    done
    [[ -n $temporary ]] || fail "no temporary file appeared: the check cannot stop the build halfway"
    kill -TERM "$dialog_pid"
    status=0
    wait "$dialog_pid" || status=$?
    dialog_pid=""
    [[ $status -eq 143 ]] || fail "the program ended with status $status, not by SIGTERM (143)"
    [[ $(cat "$app/gamedata.kob") == "old archive" ]] || fail "the old archive was replaced"
    left=$(leftover gamedata.kob)
    [[ -z $left ]] || fail "left beside the program: $left"
    echo "ok: SIGTERM during a build removes its temporary file and keeps the old archive"
    exit 0
fi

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
left=$(leftover nothing)
[[ -z $left ]] || fail "left beside the program: $left"
xdotool windowfocus --sync "$box"
xdotool key Return
xdotool windowfocus --sync "$dialog"
xdotool key Escape
status=0
wait "$dialog_pid" || status=$?
dialog_pid=""
[[ $status -eq 0 ]] || fail "the program ended with status $status"
echo "ok: a write past the file-size limit ends in the status box"
