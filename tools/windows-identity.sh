#!/usr/bin/env bash
# Checks that kob.exe (run under wine) writes the same archive bytes as the Linux kob for the
# same tree, in every version and with every kind of method string.
# Usage: tools/windows-identity.sh LINUX_KOB WINDOWS_KOB_EXE [SOURCE_FOLDER]
set -euo pipefail
linux_kob=$1
windows_kob=$2
source_folder=${3:-$(cd "$(dirname "$0")/.." && pwd)/examples/DATA}
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Hidden means a leading "." on Linux and an attribute on Windows: compare a copy of the tree
# without dot-names, which both systems take alike.
cp -r "$source_folder" "$work/source"
find "$work/source" -mindepth 1 -name '.*' -prune -exec rm -rf {} +
source_folder=$work/source

failed=0
check() {
    local label=$1
    shift
    "$linux_kob" pack "$source_folder" -o "$work/linux.kob" "$@" >/dev/null
    wine "$windows_kob" pack "$source_folder" -o "$work/windows.kob" "$@" >/dev/null
    if cmp -s "$work/linux.kob" "$work/windows.kob"; then
        echo "same bytes: $label"
    else
        echo "DIFFERENT BYTES: $label" >&2
        failed=1
    fi
}

# Stored, each method alone, both orders of two, and a method string with an unknown letter.
for version in 1 2; do
    for method in 0 1 2 12 21 x1; do
        check "version $version, method $method" --format "$version" --method "$method"
        check "version $version, method $method, recorded" --format "$version" --method "$method" \
            --record-method
    done
done
check "version 3" --format 3
check "version 3, one worker" --format 3 -j 1
check "version 3, another prefix, an exclude" --format 3 --prefix GAME --exclude '*.xml'
exit "$failed"
