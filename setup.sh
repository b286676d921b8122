#!/bin/sh
# Sets up a fresh Debian 12 machine for quolm, builds it, and then either plays the sample
# production (./setup.sh play) or runs the test suite (./setup.sh test).
set -eu
cd "$(dirname "$0")"

PACKAGES="build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev libfuzzer-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev
  libsdl2-dev libegl-dev libgl-dev libepoxy-dev libgl1-mesa-dri libegl-mesa0 mesa-utils
  glslang-dev glslang-tools spirv-cross spirv-tools libassimp-dev libsndfile1-dev nlohmann-json3-dev xvfb xauth"

install_packages() {
    missing=""
    for p in $PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    echo "setup: installing$missing"
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

build() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$(nproc)"
    # The sample production is built from its readable source.
    ./build/quolm-tool build demo.json demo.opr_b
}

mode="${1:-play}"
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
    build) ;;
    *)
        echo "usage: ./setup.sh [play|test|build]" >&2
        exit 2
        ;;
esac
