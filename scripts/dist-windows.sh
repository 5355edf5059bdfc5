#!/usr/bin/env bash
# Builds the Windows programs (cross-compiled, see cmake/mingw-w64.cmake) and gathers the files
# the installation carries in dist/windows/:
#   ZentrovaHelmsdeck.exe, ZentrovaHelmsdeckBackground.exe (the same program under two names),
#   setup-helper.exe, and the program folder's other files where they exist: README.html,
#   app.ico, bossac.exe (into the "bossac" folder), LibreHardwareMonitor.zip and the "firmware"
#   folder. Those are taken from the build folder first, else from packaging/windows/. The
#   program is built to accept only the bossac.exe found here.
# Usage: scripts/dist-windows.sh [output folder]   (default dist/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-dist/windows}
build=build/windows

# The controller update starts only the bossac.exe the installation ships: its digest is built in.
bossac_sha=""
for from in build/windows packaging/windows; do
  if [ -f "$from/bossac.exe" ]; then
    bossac_sha=$(sha256sum "$from/bossac.exe" | cut -d' ' -f1)
    break
  fi
done
cmake --preset windows -DZH_BOSSAC_SHA256="$bossac_sha" >/dev/null
scripts/build.sh windows

rm -rf "$out"
mkdir -p "$out"
for exe in ZentrovaHelmsdeck.exe ZentrovaHelmsdeckBackground.exe; do
  cp "$build/$exe" "$out/"
done
[ -f "$build/setup-helper.exe" ] && cp "$build/setup-helper.exe" "$out/"
# The read-me the installer opens is the one the program carries, put together by the build.
cp "$build/web/readme.html" "$out/README.html"

for name in app.ico LibreHardwareMonitor.zip firmware; do
  for from in "$build" packaging/windows; do
    if [ -e "$from/$name" ]; then
      cp -R "$from/$name" "$out/"
      break
    fi
  done
done

if [ -n "$bossac_sha" ]; then
  mkdir -p "$out/bossac"
  for from in "$build" packaging/windows; do
    if [ -f "$from/bossac.exe" ]; then
      cp "$from/bossac.exe" "$out/bossac/"
      break
    fi
  done
fi

# The installation refuses broken firmware files: check them the way the program does before
# flashing (under Wine, when the test build made its wrapper).
shopt -s nullglob
firmware=("$out"/firmware/*.bin)
if ((${#firmware[@]})) && [ -x "$build/wine-run.sh" ]; then
  args=()
  for f in "${firmware[@]}"; do args+=("Z:$(realpath "$f" | tr / '\\')"); done
  "$build/wine-run.sh" "$out/ZentrovaHelmsdeck.exe" -checkfw "${args[@]}"
fi

echo "Windows program files in $out:"
(cd "$out" && find . -type f | sed 's|^\./|  |' | sort)
