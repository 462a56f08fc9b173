#!/usr/bin/env bash
# The desktop files as a desktop reads them: the entry passes desktop-file-validate, the MIME
# type is compiled by update-mime-database and takes *.kob files and files that begin as an
# archive does, and each committed PNG of the icon has the size its name says.
# usage: desktop_check.sh SOURCE_DIR
set -euo pipefail
packaging=$1/packaging
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

desktop-file-validate "$packaging/desktop/kobcreator.desktop" ||
    fail "kobcreator.desktop is not a valid desktop entry"
grep -qx 'Icon=kobcreator' "$packaging/desktop/kobcreator.desktop" ||
    fail "the desktop entry does not show the kobcreator icon"

mkdir -p "$work/mime/packages"
cp "$packaging/desktop/kob.xml" "$work/mime/packages/"
if ! XDG_DATA_DIRS=$work update-mime-database "$work/mime" 2>"$work/mime.err" ||
    [[ -s $work/mime.err ]]; then
    fail "update-mime-database refuses kob.xml: $(cat "$work/mime.err")"
fi
grep -q '^50:application/x-kob:\*\.kob$' "$work/mime/globs2" ||
    fail "*.kob is not application/x-kob: $(cat "$work/mime/globs2")"
grep -q 'application/x-kob' "$work/mime/magic" || fail "application/x-kob has no magic"
grep -qx "application/x-kob:application-x-kob" "$work/mime/icons" ||
    fail "application/x-kob has not the kob icon"

# A PNG's width and height are big-endian words at bytes 16 and 20.
for png in "$packaging"/icons/kobcreator-*.png; do
    size=${png##*-}
    size=${size%.png}
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [[ $width == "$size" && $height == "$size" ]] ||
        fail "$(basename "$png") is ${width}x$height, not ${size}x$size"
done
((failures == 0)) || exit 1
echo "desktop entry, MIME type and icons passed"
