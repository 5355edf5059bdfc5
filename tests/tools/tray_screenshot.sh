#!/usr/bin/env bash
# Takes a picture of Wine's desktop under a virtual X display with the control panel started at
# sign-in (-tray): the taskbar's notification area shows the program's icon.
#   tests/tools/tray_screenshot.sh [build/windows] [out.png]
set -euo pipefail
build=${1:-build/windows}
out=${2:-build/tray-icon-under-wine.png}
settings=$(mktemp -d)
trap 'kill $panel $xvfb 2>/dev/null || true; rm -rf "$settings"' EXIT
Xvfb :91 -screen 0 1024x600x24 >/dev/null 2>&1 & xvfb=$!
sleep 2
DISPLAY=:91 THERMAVIX_CONFIG_DIR="$settings" "$build/wine-run.sh" explorer /desktop=shell,1024x600 \
  "$build/ZentrovaHelmsdeck.exe" -tray -file 'Z:\dev\null' >/dev/null 2>&1 & panel=$!
sleep 30
import -display :91 -window root "$out"
echo "$out"
