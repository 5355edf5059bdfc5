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
program=build/linux-release/ZentrovaHelmsdeck

# The stand-in prints its address as its first line.
coproc LHM { exec python3 -u tests/tools/lhm_server.py samples/sensors.json; }
read -r _ base <&"${LHM[0]}"
echo "LibreHardwareMonitor stand-in at $base serving samples/sensors.json"

# A port on loopback that nothing holds, tested the way the panel binds (no address reuse).
port_free() {
  python3 -c 'import socket, sys; socket.socket().bind(("127.0.0.1", int(sys.argv[1])))' "$1" 2>/dev/null
}
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# A control panel without its notification-area icon ends 20 seconds after its page was
# closed. The run keeps one available at the same address for as long as it lasts: each time
# the panel ends, a new one starts on the same port, as soon as the closed page's connections
# have let go of it (they can hold it for up to a minute).
keep_panel() {
  local port=$1 pid="" waited started
  trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; exit 0' TERM
  while :; do
    waited=0
    until port_free "$port"; do
      if ((waited == 0)); then
        echo "Waiting for 127.0.0.1:$port to be free: the closed page's connections still hold it."
      elif ((waited >= 90)); then
        port=$(free_port)
        echo "Port taken by another program: the control panel moves to 127.0.0.1:$port."
        break
      fi
      sleep 1 & wait $!
      waited=$((waited + 1))
    done
    started=$SECONDS
    "$program" -config -nobrowser -addr "127.0.0.1:$port" -lhm "$base/data.json" &
    pid=$!
    wait "$pid" || true
    pid=""
    if ((SECONDS - started < 5)); then
      echo "The control panel did not start; trying again in 5 seconds."
      sleep 5 & wait $!
    else
      echo "The control panel ended (it does 20 seconds after its page is closed); starting it again."
      sleep 1 & wait $!
    fi
  done
}
keep_panel "$(free_port)" &
panel=$!
trap 'kill "$LHM_PID" "$panel" 2>/dev/null || true' EXIT

"$program" -lhm "$base/data.json" "$@"
