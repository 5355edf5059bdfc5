#!/usr/bin/env bash
# Packs a folder of Windows program files, as scripts/dist-windows.sh gathers them, into the
# Windows Installer package described by packaging/windows/ZentrovaHelmsdeck.wxs (wixl and
# msibuild from Debian's wixl and msitools packages).
# Usage: scripts/pack-msi.sh FOLDER OUTPUT.msi VERSION
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 FOLDER OUTPUT.msi VERSION" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
src=$(cd "$1" && pwd)
out=$2
version=$3

named=(ZentrovaHelmsdeck.exe ZentrovaHelmsdeckBackground.exe setup-helper.exe README.html app.ico)
for f in "${named[@]}"; do
  if [ ! -f "$src/$f" ]; then
    echo "$0: $src/$f is missing: no installer package without it" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every other file of the folder (firmware, licences, a carried LibreHardwareMonitor.zip,
# bossac\bossac.exe) goes in as it lies, into the same place under the installation folder.
skip=()
for f in "${named[@]}"; do skip+=(! -path "./$f"); done
(cd "$src" && find . -type f "${skip[@]}" | sed 's|^\./||' | LC_ALL=C sort) |
  wixl-heat --prefix "" --directory-ref INSTALLDIR --component-group CarriedFiles \
            --var var.SourceDir |
  sed 's/Guid="\*"/Guid="*" Win64="yes"/' >"$work/carried.wxs"

# (wixl takes only relative source paths: it runs in the folder.)
(cd "$src" && wixl --arch x64 -D SourceDir=. -D Version="$version" -o "$work/package.msi" \
                   "$root/packaging/windows/ZentrovaHelmsdeck.wxs" "$work/carried.wxs")

# wixl writes every custom action as a run of the installed setup-helper. The steps that run
# before files change must run the copy carried in the package's Binary table instead (on a
# first installation there is no installed one yet): type 2 (a program from the Binary table)
# + 64 (result ignored) + 1024 (deferred) + 2048 (not impersonated).
for action in PreFiles StopPrograms PreUninstall; do
  msibuild "$work/package.msi" -q \
    "UPDATE CustomAction SET Type = 3138, Source = 'SetupHelperBinary' WHERE Action = '$action'"
done

# An upgrade also replaces an installed package of the same version (a rebuild has a new
# product code): without that, both would stay installed over the same files. The attributes
# are part of the row's key, so the row is written anew: 513 is 1 (carry the feature states
# over) + 512 (the highest version included).
upgrade=$(msiinfo export "$work/package.msi" Upgrade | tr -d '\r' | awk -F'\t' '$7 == "WIX_UPGRADE_DETECTED"')
code=$(cut -f1 <<<"$upgrade")
max=$(cut -f3 <<<"$upgrade")
msibuild "$work/package.msi" \
  -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'" \
  -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`)
      VALUES ('$code', '$max', 513, 'WIX_UPGRADE_DETECTED')"

mkdir -p "$(dirname "$out")"
mv "$work/package.msi" "$out"
