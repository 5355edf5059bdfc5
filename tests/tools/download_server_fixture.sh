#!/bin/sh
# Starts and stops the shared download server for the test programs under Wine, which cannot
# start it themselves, and makes the test Wine prefix trust its test authority.
#   download_server_fixture.sh start FOLDER AUTHORITY_FOLDER WINE_RUN TRUST_PROGRAM
#   download_server_fixture.sh stop FOLDER
set -eu
here=$(dirname "$0")
folder=$2
case $1 in
start)
  ca=$3 wine=$4 trust=$5
  rm -rf "$folder"
  mkdir -p "$folder"
  # A bounded life: the server ends by itself when no stop comes.
  python3 "$here/download_server.py" --folder "$folder" --shared --ca "$ca" --info "$folder/info.json" \
    --exit-after 1800 </dev/null >"$folder/server.log" 2>&1 &
  tries=0
  while [ ! -f "$folder/info.json" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 300 ]; then cat "$folder/server.log" >&2; echo "the download server did not start" >&2; exit 1; fi
    sleep 0.1
  done
  # Its output goes to a file: a Wine service started on its behalf may hold the output open
  # long after it ended, and the test runner would wait for that. A stalled start is tried again.
  for attempt in 1 2; do
    if timeout 90 "$wine" "$trust" "Z:$ca/ca.pem" </dev/null >"$folder/trust.log" 2>&1; then exit 0; fi
    cat "$folder/trust.log" >&2
    echo "trusting the test authority failed (attempt $attempt)" >&2
  done
  exit 1
  ;;
stop)
  if [ -f "$folder/info.json" ]; then
    pid=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pid"])' "$folder/info.json")
    kill "$pid" 2>/dev/null || true
  fi
  rm -rf "$folder"
  ;;
esac
