#!/bin/sh
# Sets up a fresh Debian 12 machine for quolm, builds it, and then either plays the sample
# production (./setup.sh play) or runs the test suite (./setup.sh test).
set -eu
cd "$(dirname "$0")"

# Every failure the user can act on ends in one line saying what is missing and what to do.
die() {
    echo "setup: $*" >&2
    exit 1
}

PACKAGES=$(sed -e 's/#.*//' setup/debian-packages.txt | tr -s ' \t\n' ' ')

missing_packages() {
    missing=""
    for p in $PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    echo "${missing# }"
}

install_packages() {
    command -v dpkg-query >/dev/null 2>&1 || die "dpkg-query not found: quolm's setup needs Debian 12 (packages: $PACKAGES)"
    missing=$(missing_packages)
    [ -z "$missing" ] && return 0
    command -v apt-get >/dev/null 2>&1 || die "missing packages: $missing; apt-get not found, install them with your package manager"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || die "missing packages: $missing; not root and sudo is missing: as root run: apt-get install $missing"
        SUDO="sudo"
    fi
    echo "setup: installing $missing"
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq ||
        die "apt-get update failed (see above); missing packages: $missing"
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing ||
        die "apt-get could not install: $missing (see above)"
    missing=$(missing_packages)
    [ -z "$missing" ] || die "still missing after apt-get: $missing; install them with: apt-get install $missing"
}

build() {
    mkdir -p build
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/configure.log 2>&1 ||
        die "CMake could not configure the build: $(grep -m1 -A2 'CMake Error' build/configure.log | tr -s ' \n' ' ') (whole log: build/configure.log)"
    cmake --build build -j "$(nproc)" || die "the build failed (compiler messages above)"
    # The sample production is built from its readable source.
    ./build/quolm-tool build demo.json demo.opr_b || die "could not build demo.opr_b from demo.json"
}

mode="${1:-play}"
case "$mode" in
    play|test|build) ;;
    *)
        echo "usage: ./setup.sh [play|test|build]" >&2
        exit 2
        ;;
esac
install_packages
build
case "$mode" in
    play)
        shift 2>/dev/null || true
        exec ./build/quolm "$@"
        ;;
    test)
        cd build
        exec ctest --output-on-failure -j "$(nproc)"
        ;;
esac
