#!/usr/bin/env bash
# Drives kobcreator.exe under wine on a virtual X display, as a user would with the keyboard:
# Return builds the archive with the defaults (the folder DATA and gamedata.kob beside the
# program, prefix DATA, method 1, version 3), the status box appears and Return closes it, and
# Escape ends the program with status 0. The archive must equal, byte for byte, what
# `kob.exe pack` builds from the same folder. Under wine "MS Shell Dlg" is another font than
# the one the template was drawn for, which clips some labels at their template widths; the
# dialog widens them, and the widths it reports show that each now holds its text.
#
# Usage: dialog_check.sh KOBCREATOR_EXE KOB_EXE
# Needs wine, Xvfb (unless DISPLAY names a running server) and xdotool. Exit status 0 when
# every check passes. A wine desktop that a program started without a display, which outlives
# it by some seconds, cannot draw the dialog: where wine programs ran just before, end their
# server first (`wineserver -k`), as tools/test.sh does.
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/../virtual_display.sh"

if [[ $# -ne 2 ]]; then
    echo "usage: $0 KOBCREATOR_EXE KOB_EXE" >&2
    exit 2
fi
kobcreator=$(realpath "$1")
kob=$(realpath "$2")
export WINEDEBUG=-all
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

# A display of our own unless the caller gave one.
start_virtual_display
# A persistent wine server: later wine starts take a fraction of a second instead of seconds.
wineserver -p 2>/dev/null || true

# The program's folder: the program, and beside it the source folder its defaults name.
# The fixture touches every method of version 3: text, long runs, a shader, XML, an empty file,
# and nesting.
mkdir -p "$work/app/DATA/maps" "$work/app/DATA/shaders" "$work/app/DATA/ui"
cp "$kobcreator" "$work/app/kobcreator.exe"
printf 'hello hello hello' >"$work/app/DATA/readme.txt"
head -c 3000 /dev/zero | tr '\0' '\7' >"$work/app/DATA/maps/level.bin"
printf 'void main() { gl_Position = vec4(0.0); }\n' >"$work/app/DATA/shaders/fx.vert"
printf '<menu><item id="1"/><item id="2"/></menu>\n' >"$work/app/DATA/ui/menu.xml"
: >"$work/app/DATA/empty.dat"

# Waits for a window whose whole title is $1 and prints its id.
find_window() {
    timeout "$wait_seconds" xdotool search --sync --onlyvisible --name "^$1\$" | head -n1
}
# Waits until no window is titled $1.
window_gone() {
    for _ in $(seq $((wait_seconds * 10))); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# Wine's own diagnoses go with the widths, so that a dialog that cannot appear says why.
(cd "$work/app" && KOBCREATOR_LABEL_WIDTHS=1 WINEDEBUG=-all,err+winediag \
    exec wine kobcreator.exe 2>"$work/labels.txt") &
dialog_pid=$!

# When no dialog comes, what the program said (and whether it still runs) tells why.
no_dialog() {
    local state="has ended"
    kill -0 "$dialog_pid" 2>/dev/null && state="still runs"
    fail "the dialog did not appear within ${wait_seconds} s; kobcreator.exe $state;" \
        "it wrote: $(head -c 2000 "$work/labels.txt")"
}
dialog=$(find_window 'KOBCreator') || no_dialog
[[ -n $dialog ]] || no_dialog
xdotool windowfocus --sync "$dialog"
# The focus starts on "Create KOB", the default button.
xdotool key Return
box=$(find_window 'KOBCreater Status:') || fail "no status box after Return"
[[ -n $box ]] || fail "no status box after Return"
[[ -f $work/app/gamedata.kob ]] || fail "the status box came, but no gamedata.kob"
xdotool windowfocus --sync "$box"
xdotool key Return
window_gone 'KOBCreater Status:' || fail "Return did not close the status box"

xdotool windowfocus --sync "$dialog"
xdotool key Escape
status=0
timeout "$wait_seconds" tail --pid="$dialog_pid" -f /dev/null || fail "Escape did not end the dialog"
wait "$dialog_pid" || status=$?
dialog_pid=""
[[ $status -eq 0 ]] || fail "kobcreator.exe ended with status $status, not 0"

# The same folder, prefix, method and version through the command line.
(cd "$work/app" && wine "$kob" pack DATA -o cli.kob --prefix DATA --method 1 --format 3) ||
    fail "kob.exe pack failed"
cmp "$work/app/gamedata.kob" "$work/app/cli.kob" ||
    fail "the dialog's archive differs from kob.exe pack's"

# Every template label, each at least as wide as its text in the font the dialog got.
labels=$(grep -c '^label ' "$work/labels.txt" || true)
[[ $labels -eq 5 ]] || fail "expected the widths of 5 labels, got $labels: $(cat "$work/labels.txt")"
widened=0
while read -r line; do
    if [[ $line =~ needs\ ([0-9]+)\ px,\ given\ ([0-9]+)\ px,\ now\ ([0-9]+)\ px ]]; then
        needed=${BASH_REMATCH[1]} given=${BASH_REMATCH[2]} now=${BASH_REMATCH[3]}
        ((now >= needed)) || fail "clipped: $line"
        ((needed > given)) && widened=$((widened + 1))
    fi
done <"$work/labels.txt"

echo "dialog check passed: archive equals kob pack's ($(stat -c %s "$work/app/gamedata.kob") bytes)," \
    "$widened of $labels labels widened to fit their text"
