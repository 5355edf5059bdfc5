#!/usr/bin/env bash
# Installs what the program needs, builds it and runs the background service: it reads the
# sample sensor document (served by a LibreHardwareMonitor stand-in on loopback) once a second
# and feeds every connected display. The control panel runs beside it; open the address it
# prints. Extra arguments go to the background service (for example `-port /dev/ttyACM0`, or
# `-dry` to see the lines it would send).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh linux-release >/dev/null

export THERMAVIX_CONFIG_DIR=${THERMAVIX_CONFIG_DIR:-$PWD/build/run-settings}
mkdir -p "$THERMAVIX_CONFIG_DIR"

# The stand-in prints its address as its first line.
coproc LHM { exec python3 -u tests/tools/lhm_server.py samples/sensors.json; }
read -r _ base <&"${LHM[0]}"
echo "LibreHardwareMonitor stand-in at $base serving samples/sensors.json"

build/linux-release/ZentrovaHelmsdeck -config -nobrowser -lhm "$base/data.json" &
panel=$!
trap 'kill "$LHM_PID" "$panel" 2>/dev/null || true' EXIT

build/linux-release/ZentrovaHelmsdeck -lhm "$base/data.json" "$@"
