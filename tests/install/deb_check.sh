#!/usr/bin/env bash
# The Debian packages as a user gets them: CPack makes the kob and kobcreator packages of this
# build, dpkg-deb unpacks them into a temporary root, and the programs run from there: kob
# --version gives the package's version, and kob packs and verifies the sample folder. Each
# package holds its own files, and only kobcreator's depends on Qt; kob, built with the C++
# runtime in itself, loads no shared C++ runtime.
# usage: deb_check.sh SOURCE_DIR BUILD_DIR [STATIC_CXX_RUNTIME (ON or OFF)]
set -euo pipefail
source_dir=$1
build_dir=$2
static_runtime=${3:-OFF}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

components=kob
[[ -x $build_dir/src/ui/kobcreator ]] && components+=";kobcreator"
(cd "$build_dir" && cpack -G DEB -B "$work/debs" -D CPACK_COMPONENTS_ALL="$components") \
    >"$work/cpack.log" 2>&1 || fail "cpack failed: $(cat "$work/cpack.log")"

kob_deb=$(echo "$work"/debs/kob_*.deb)
[[ -f $kob_deb ]] || fail "no kob package: $(ls "$work/debs")"
dpkg-deb -x "$kob_deb" "$root"
version=$(dpkg-deb -f "$kob_deb" Version)
[[ $("$root/usr/bin/kob" --version) == "kob $version" ]] ||
    fail "kob --version says '$("$root/usr/bin/kob" --version)', the package $version"
"$root/usr/bin/kob" pack "$source_dir/examples/DATA" -o "$work/game.kob" >/dev/null
"$root/usr/bin/kob" verify "$work/game.kob" --against "$source_dir/examples/DATA" >/dev/null ||
    fail "the packaged kob does not verify what it packed"
contents=$(dpkg-deb -c "$kob_deb")
for f in ./usr/bin/kob ./usr/share/man/man1/kob.1 ./usr/share/bash-completion/completions/kob; do
    grep -q " $f\$" <<<"$contents" || fail "the kob package lacks $f"
done
grep -q 'kobcreator\|/include/' <<<"$contents" && fail "the kob package holds more: $contents"
grep -qi 'qt' <<<"$(dpkg-deb -f "$kob_deb" Depends)" && fail "the kob package depends on Qt"
if [[ $static_runtime == ON ]]; then
    grep -q 'libstdc++\|libgcc-s' <<<"$(dpkg-deb -f "$kob_deb" Depends)" &&
        fail "the kob package depends on the shared C++ runtime: $(dpkg-deb -f "$kob_deb" Depends)"
fi

if [[ $components == *kobcreator ]]; then
    creator_deb=$(echo "$work"/debs/kobcreator_*.deb)
    [[ -f $creator_deb ]] || fail "no kobcreator package: $(ls "$work/debs")"
    dpkg-deb -x "$creator_deb" "$root"
    grep -q 'libqt6widgets6' <<<"$(dpkg-deb -f "$creator_deb" Depends)" ||
        fail "kobcreator does not depend on Qt 6 Widgets: $(dpkg-deb -f "$creator_deb" Depends)"
    [[ $("$root/usr/bin/kobcreator" --version) == "kobcreator $version" ]] ||
        fail "kobcreator --version says '$("$root/usr/bin/kobcreator" --version)'"
    for f in share/applications/kobcreator.desktop share/mime/packages/kob.xml \
        share/icons/hicolor/scalable/apps/kobcreator.svg share/man/man1/kobcreator.1; do
        [[ -f $root/usr/$f ]] || fail "the kobcreator package lacks /usr/$f"
    done
fi
echo "Debian packages passed"
