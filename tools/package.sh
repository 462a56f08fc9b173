#!/usr/bin/env bash
# Builds the packages into out/packages: the Debian packages kob, kobcreator and kob-dev from a
# Release build installed below /usr, and with --windows also the Windows zip (kob.exe,
# kobcreator.exe, README.txt) from the MinGW-w64 cross build.
#   bash tools/package.sh [--windows]
#   sudo apt install ./out/packages/kob_*.deb ./out/packages/kobcreator_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
packages=$PWD/out/packages
mkdir -p "$packages"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

echo "== Debian packages"
cmake -S . -B out/package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DKOB_BUILD_TESTS=OFF -DKOB_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build out/package -j"$jobs"
(cd out/package && cpack -G DEB -B "$packages")

if [[ ${1:-} == --windows ]]; then
    echo "== Windows zip"
    cmake -S . -B out/windows-package --toolchain cmake/mingw-w64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DKOB_BUILD_TESTS=OFF -DKOB_BUILD_BENCH=OFF \
        "${launcher[@]}" >/dev/null
    cmake --build out/windows-package -j"$jobs"
    (cd out/windows-package && cpack -G ZIP -B "$packages")
fi
rm -rf "$packages/_CPack_Packages"
ls -l "$packages"
