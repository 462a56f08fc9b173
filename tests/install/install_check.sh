#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `cmake --install` would for a user, and uses
# it from there: the installed kob packs the sample folder, and examples/read_entry, built
# against the installed tree with find_package(kob) and again with pkg-config alone, reads one
# entry back. Also checks that nothing of the build's private dependencies leaks to users.
# usage: install_check.sh SOURCE_DIR BUILD_DIR CXX_COMPILER
set -euo pipefail
source_dir=$1
build_dir=$2
cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
    fail "cmake --install failed: $(cat "$work/install.log")"

for f in bin/kob share/bash-completion/completions/kob share/zsh/site-functions/_kob \
    include/kob/kob.h lib/libkob_core.a lib/libkob_codecs.a \
    lib/cmake/kob/kobConfig.cmake lib/cmake/kob/kobConfigVersion.cmake \
    lib/cmake/kob/kobTargets.cmake lib/pkgconfig/kob.pc; do
    [[ -e $prefix/$f ]] || fail "$f is not installed"
done

if [[ -e $prefix/bin/kobcreator ]]; then
    for f in share/applications/kobcreator.desktop share/mime/packages/kob.xml \
        share/icons/hicolor/scalable/apps/kobcreator.svg \
        share/icons/hicolor/48x48/apps/kobcreator.png \
        share/icons/hicolor/48x48/mimetypes/application-x-kob.png; do
        [[ -e $prefix/$f ]] || fail "$f is not installed"
    done
fi

# The man pages, when scdoc rendered them, read as man pages.
if grep -q '^KOB_SCDOC:FILEPATH=/' "$build_dir/CMakeCache.txt"; then
    for program in kob kobcreator; do
        [[ -e $prefix/bin/$program ]] || continue
        page=$prefix/share/man/man1/$program.1
        [[ -e $page ]] || fail "the man page $program.1 is not installed"
        if command -v man >/dev/null; then
            MANWIDTH=80 man -l "$page" 2>"$work/man.err" | grep -q "^NAME" ||
                fail "man cannot show $program.1: $(cat "$work/man.err")"
        fi
    done
fi

# What kob::kob brings to a user's link: its own codecs and the threads library, nothing else
# (no CLI11, Qt or GoogleTest), and no path into the source or build tree.
targets=$(cat "$prefix"/lib/cmake/kob/kobTargets*.cmake)
links=$(grep -o 'INTERFACE_LINK_LIBRARIES "[^"]*"' <<<"$targets" | sort -u)
[[ $links == 'INTERFACE_LINK_LIBRARIES "kob::codecs;Threads::Threads"' ]] ||
    fail "kob::kob links more than its codecs and threads: $links"
if grep -n -e "$source_dir" -e "$build_dir" <<<"$targets"; then
    fail "the CMake package names the source or build tree"
fi

# Every installed header includes only the standard library and headers below kob/.
while IFS= read -r line; do
    fail "an installed header includes what is not installed: $line"
done < <(grep -rn '#include "' "$prefix/include" | grep -v '#include "kob/' || true)

"$prefix/bin/kob" pack "$source_dir/examples/DATA" -o "$work/game.kob" >/dev/null
"$prefix/bin/kob" verify "$work/game.kob" --against "$source_dir/examples/DATA" >/dev/null

# The example through find_package(kob), and then through pkg-config.
cmake -S "$source_dir/examples/read_entry" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" >"$work/example.log" 2>&1 ||
    fail "the example does not configure: $(cat "$work/example.log")"
cmake --build "$work/example" >>"$work/example.log" 2>&1 ||
    fail "the example does not build: $(cat "$work/example.log")"
# shellcheck disable=SC2046  # pkg-config's flags are words
"$cxx" -std=c++20 -o "$work/read_entry_pc" "$source_dir/examples/read_entry/read_entry.cpp" \
    $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs kob) ||
    fail "the example does not build with pkg-config's flags"

for program in "$work/example/read_entry" "$work/read_entry_pc"; do
    "$program" "$work/game.kob" DATA/readme.txt >"$work/readme.txt" ||
        fail "$program cannot read DATA/readme.txt"
    cmp "$source_dir/examples/DATA/readme.txt" "$work/readme.txt" ||
        fail "$program read other bytes than DATA/readme.txt holds"
    if "$program" "$work/game.kob" DATA/none >/dev/null 2>"$work/err"; then
        fail "$program read an entry that the archive does not hold"
    fi
    grep -q "DATA/none" "$work/err" || fail "the missing entry is not named: $(cat "$work/err")"
done
echo "install check passed"
