#!/usr/bin/env bash
# The Windows zip of a cross build as a user gets it: CPack makes it, and it holds kob.exe,
# kobcreator.exe and README.txt side by side in one folder named as the zip, and nothing
# else.
# usage: zip_check.sh WINDOWS_BUILD_DIR
set -euo pipefail
build_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G ZIP -B "$work") >"$work/cpack.log" 2>&1 || {
    echo "FAIL: cpack failed: $(cat "$work/cpack.log")" >&2
    exit 1
}
zip=$(echo "$work"/kob-*-windows-x64.zip)
folder=$(basename "$zip" .zip)
contents=$(cd "$work" && cmake -E tar tf "$zip" | grep -v '/$' | sort | tr '\n' ' ')
expected="$folder/README.txt $folder/kob.exe $folder/kobcreator.exe "
if [[ $contents != "$expected" ]]; then
    echo "FAIL: the zip holds '$contents', not '$expected'" >&2
    exit 1
fi
echo "Windows zip passed: $(basename "$zip")"
