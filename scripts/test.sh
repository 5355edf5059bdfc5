#!/usr/bin/env bash
# Installs what the tests need, builds every target and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-layers.py
scripts/build.sh linux-debug
ctest --preset linux-debug
if [ -f cmake/mingw-w64.cmake ]; then
  scripts/build.sh windows
  ctest --preset windows
fi
