#!/usr/bin/env bash
# Installs the Debian package from scripts/dist-linux.sh into a clean Debian 12 root made with
# debootstrap and checks it: dpkg installs it without errors, its files belong to root and no
# one else may write them, the settings folder exists, the service is enabled and its unit
# passes systemd-analyze verify, the program reads the root's own sensors, and a purge leaves
# nothing behind. Needs root and the network (the Debian mirror). Starting and stopping the
# service is left to a host where systemd runs: here the maintainer scripts only enable it.
# Usage: sudo scripts/check-linux-package.sh [root folder]   (default build/bookworm-root)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${1:-build/bookworm-root}")
deb=$(ls dist/linux/zentrova-helmsdeck_*_amd64.deb | tail -1)

if [ ! -x "$root/usr/bin/apt-get" ]; then
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
trap 'umount "$root/proc" 2>/dev/null || true' EXIT
in_root() { chroot "$root" "$@"; }
export DEBIAN_FRONTEND=noninteractive
in_root apt-get update -qq
in_root apt-get install -y -qq systemd udev libserialport0 >/dev/null

cp "$deb" "$root/tmp/package.deb"
in_root dpkg -i /tmp/package.deb
fail() { echo "FAIL: $*"; exit 1; }
writable=$(in_root dpkg -L zentrova-helmsdeck | while read -r f; do
  [ -e "$root$f" ] && find "$root$f" -maxdepth 0 \( ! -user root -o -perm /022 \) -print; done)
[ -z "$writable" ] || fail "files others may write: $writable"
[ "$(stat -c %a "$root/var/lib/zentrova-helmsdeck")" = 1777 ] || fail "settings folder mode"
[ -L "$root/etc/systemd/system/multi-user.target.wants/zentrova-helmsdeck.service" ] || fail "service not enabled"
in_root systemd-analyze verify /usr/lib/systemd/system/zentrova-helmsdeck.service
in_root /usr/bin/ZentrovaHelmsdeck -dump -lhm hwmon: | grep -q "Automatic mapping:" || fail "dump"
in_root dpkg --purge zentrova-helmsdeck
[ ! -e "$root/var/lib/zentrova-helmsdeck" ] || fail "settings folder left after purge"
[ ! -e "$root/etc/systemd/system/multi-user.target.wants/zentrova-helmsdeck.service" ] || fail "still enabled"
echo "package checked in $root"
