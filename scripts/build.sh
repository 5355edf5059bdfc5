#!/usr/bin/env bash
# Configures and builds one preset: scripts/build.sh [linux-debug|linux-release|windows]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-linux-release}
[ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -- -j"$(nproc)"
