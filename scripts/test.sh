#!/usr/bin/env bash
# Installs what the tests need, builds every target and runs every test.
#
# The Windows cross-build compiles while the Linux tests run: those mostly wait for programs,
# browsers and stand-ins, so the compiler gets the idle cores; with four cores or more the fuzz
# build joins it (on fewer, the cores are not idle and the tests would wait). The builds run at
# a lower priority, so the tests, which watch the clock, keep the CPU they ask for.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-layers.py
scripts/build.sh linux-debug

# Each in a process group of its own, so a failing Linux run can stop the whole build.
fuzzing=""
fuzzlog=build/fuzz-build.log
if [ "$(nproc)" -ge 4 ]; then
  setsid nice -n 10 scripts/fuzz.sh --build >"$fuzzlog" 2>&1 &
  fuzzing=$!
fi
windows=""
log=build/windows-build.log
if [ -f cmake/mingw-w64.cmake ]; then
  setsid nice -n 10 scripts/build.sh windows >"$log" 2>&1 &
  windows=$!
fi
trap 'for g in $fuzzing $windows; do kill -- -"$g" 2>/dev/null || true; done' EXIT

# Waits for a build started above; when it failed, shows its log and ends with its status.
finish_build() {  # pid log [message]
  local status=0
  wait "$1" || status=$?
  if [ "$status" != 0 ]; then
    cat "$2"
    [ -z "${3:-}" ] || echo "$3" >&2
    exit "$status"
  fi
}

ctest --preset linux-debug
if [ -n "$fuzzing" ]; then
  finish_build "$fuzzing" "$fuzzlog"
  fuzzing=""
fi
# A minute of coverage-guided fuzzing over every parser of outside input, and a short soak of
# the service and panel under misbehaving stand-ins (the long runs: README, "Security and
# reliability"). With four cores or more they run beside the Windows tests, which mostly wait
# for Wine and take turns for their longest part.
long_runs() { scripts/fuzz.sh 60 && bench/soak.py --minutes 1; }
beside=""
longlog=build/fuzz-soak.log
if [ -n "$windows" ] && [ "$(nproc)" -ge 4 ]; then
  setsid bash -c "$(declare -f long_runs); long_runs" >"$longlog" 2>&1 &
  beside=$!
  trap 'for g in $fuzzing $windows $beside; do kill -- -"$g" 2>/dev/null || true; done' EXIT
else
  long_runs
fi

if [ -n "$windows" ]; then
  finish_build "$windows" "$log" "the Windows build failed"
  windows=""
  tail -n 1 "$log"
  # Wine's windows (the notification-area icon) need an X display: a virtual one.
  status=0
  xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset windows || status=$?
  # The test prefix's Wine server outlives the tests by minutes (see cmake/wine-run.sh.in).
  build/windows/wine-run.sh --stop-server 2>/dev/null || true
  if [ -n "$beside" ]; then
    long=0
    wait "$beside" || long=$?
    beside=""
    cat "$longlog"
    [ "$long" = 0 ] || status=$long
  fi
  exit "$status"
fi
