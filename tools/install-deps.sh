#!/usr/bin/env bash
# Installs what building, testing and benchmarking kob needs on Debian 12 (run as root).
set -euo pipefail
packages=(
    cmake make g++ pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
    qt6-base-dev fonts-dejavu-core
    clang libclang-rt-14-dev clang-format llvm-14
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine wine64
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    echo "installing: ${missing[*]}"
    log=$(mktemp)
    if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
        >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
    rm -f "$log"
fi
