#!/usr/bin/env bash
# Installs every Debian and npm package the build and the tests need.
# Safe to run again: it only asks apt for what is missing and stays quiet otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

debs=(
  cmake ninja-build g++ pkg-config
  libboost1.81-dev nlohmann-json3-dev libgcrypt20-dev zlib1g-dev libssl-dev libserialport-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev libgcrypt-mingw-w64-dev wine64
  librsvg2-bin icoutils xvfb xauth
  chromium python3 curl openssl bossa-cli
  dpkg-dev debootstrap
  afl++
)
# Node.js brings its own npm; Debian's npm conflicts with it.
command -v npm >/dev/null || debs+=(nodejs npm)

missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >/dev/null
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -f package.json ] && { [ ! -d node_modules ] || [ package.json -nt node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; }; then
  echo "installing npm packages"
  if [ -f package-lock.json ]; then npm ci --silent --no-audit --no-fund; else npm install --silent --no-audit --no-fund; fi
fi
