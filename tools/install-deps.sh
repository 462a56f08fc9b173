#!/usr/bin/env bash
# Installs what building, testing, packaging and benchmarking kob needs on Debian 12 (run as
# root): the Linux toolchain and libraries (scdoc renders the man pages; the desktop, MIME and
# dpkg tools check and make the packages), then the Windows cross toolchain with wine, Xvfb and
# xdotool (wine's recommended packages included, as a desktop install has them: its fonts among
# them).
# `--linux` installs the first part only (the demo needs no more).
set -euo pipefail
packages=(
    cmake make g++ pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
    qt6-base-dev fonts-dejavu-core
    clang libclang-rt-14-dev clang-format llvm-14
    scdoc bash-completion zsh desktop-file-utils shared-mime-info dpkg-dev file
)
windows_packages=(
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine wine64 xvfb xdotool
)

# install [apt-get options] -- PACKAGE...: installs those not yet installed, quietly; the log is
# shown only when apt-get fails.
install() {
    local options=()
    while [[ $1 != -- ]]; do
        options+=("$1")
        shift
    done
    shift
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    export DEBIAN_FRONTEND=noninteractive
    echo "installing: ${missing[*]}"
    local log
    log=$(mktemp)
    if ! { apt-get update -qq && apt-get install -y -qq "${options[@]}" "${missing[@]}"; } \
        >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
    rm -f "$log"
}

install --no-install-recommends -- "${packages[@]}"
[[ ${1:-} == --linux ]] || install -- "${windows_packages[@]}"
