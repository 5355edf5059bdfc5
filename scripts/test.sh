#!/usr/bin/env bash
# Installs what the tests need, builds every target and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-layers.py
scripts/build.sh linux-debug
ctest --preset linux-debug
# A minute of coverage-guided fuzzing over every parser of outside input, and a short soak of
# the service and panel under misbehaving stand-ins (the long runs: README, "Security and
# reliability").
scripts/fuzz.sh 60
bench/soak.py --minutes 1
if [ -f cmake/mingw-w64.cmake ]; then
  scripts/build.sh windows
  # Wine's windows (the notification-area icon) need an X display: a virtual one.
  xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset windows
fi
