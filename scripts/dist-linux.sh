#!/usr/bin/env bash
# Builds the Linux program in release form and packs it as a Debian package with CPack:
# the program, the service unit, the control panel's menu entry, the display's udev rule, the
# settings folder (made by systemd-tmpfiles) and the read-me. The package lands in dist/linux/.
# Usage: scripts/dist-linux.sh [output folder]   (default dist/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-dist/linux}
build=build/linux-package

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZH_BUILD_TESTS=OFF -DZH_BUILD_BENCH=OFF
cmake --build "$build" -- -j"$(nproc)"
mkdir -p "$out"
(cd "$build" && cpack -G DEB)
cp "$build"/zentrova-helmsdeck_*.deb "$out/"
ls "$out"/zentrova-helmsdeck_*.deb
