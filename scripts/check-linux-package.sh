#!/usr/bin/env bash
# Installs the Debian package from scripts/dist-linux.sh into a clean Debian 12 root made with
# debootstrap and checks it, in three rounds:
# 1. In the root as a chroot (no systemd running): dpkg installs it without errors, its files
#    belong to root and no one else may write them, the settings folder exists, the service is
#    enabled for the next boot and its unit passes systemd-analyze verify, the program reads the
#    root's own sensors, and a purge leaves nothing behind.
# 2. The maintainer scripts' calls where systemd runs, recorded: the systemctl stand-in of the
#    tests (tests/tools/fake-linux-tools) first on PATH and /run/systemd/system present, so the
#    scripts take their systemd path; installing reloads, enables and restarts the service,
#    removing stops and disables it.
# 3. With systemd-nspawn (package systemd-container) the root is booted with systemd as its
#    first process: installing starts the service under root, -startup starts it again after a
#    stop, the control panel's "Run at startup" switch disables and stops it and enables and
#    starts it again (with the panel's autostart entry), removing stops it, and a purge leaves
#    nothing. Where the container cannot boot, this round says so and is skipped.
# Needs root and the network (the Debian mirror).
# Usage: sudo scripts/check-linux-package.sh [root folder]   (default build/bookworm-root)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${1:-build/bookworm-root}")
deb=$(ls dist/linux/zentrova-helmsdeck_*_amd64.deb | tail -1)
unit=zentrova-helmsdeck.service
fail() { echo "FAIL: $*"; exit 1; }

if [ ! -x "$root/usr/bin/apt-get" ]; then
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
trap 'umount "$root/proc" 2>/dev/null || true' EXIT
in_root() { chroot "$root" env PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
export DEBIAN_FRONTEND=noninteractive
in_root apt-get update -qq
in_root apt-get install -y -qq systemd systemd-sysv dbus udev libserialport0 curl >/dev/null
cp "$deb" "$root/tmp/package.deb"

# 1. Files, rights and the unit, without systemd running.
in_root dpkg -i /tmp/package.deb
writable=$(in_root dpkg -L zentrova-helmsdeck | while read -r f; do
  [ -e "$root$f" ] && find "$root$f" -maxdepth 0 \( ! -user root -o -perm /022 \) -print; done)
[ -z "$writable" ] || fail "files others may write: $writable"
[ "$(stat -c %a "$root/var/lib/zentrova-helmsdeck")" = 1777 ] || fail "settings folder mode"
[ -L "$root/etc/systemd/system/multi-user.target.wants/$unit" ] || fail "service not enabled"
in_root systemd-analyze verify /usr/lib/systemd/system/$unit
in_root /usr/bin/ZentrovaHelmsdeck -dump -lhm hwmon: | grep -q "Automatic mapping:" || fail "dump"
in_root dpkg --purge zentrova-helmsdeck
[ ! -e "$root/var/lib/zentrova-helmsdeck" ] || fail "settings folder left after purge"
[ ! -e "$root/etc/systemd/system/multi-user.target.wants/$unit" ] || fail "still enabled"
echo "files, rights and unit checked"

# 2. The maintainer scripts' systemctl calls where systemd runs, recorded.
log=/tmp/systemctl.log
install -m 755 tests/tools/fake-linux-tools/systemctl "$root/usr/local/sbin/systemctl"
made_run_dir=
[ -d "$root/run/systemd/system" ] || { mkdir -p "$root/run/systemd/system"; made_run_dir=1; }
rm -f "$root$log"*
recorded() {
  in_root env ZH_FAKE_TOOLS_LOG=$log ZH_FAKE_SYSTEMD=running "$@" >/dev/null
  sed -e 's/^{"tool": "systemctl", "args": \[//' -e 's/\]}$//' -e 's/"//g' -e 's/, / /g' "$root$log"
  rm -f "$root$log"
}
expect() {
  local got
  got=$(recorded "${@:2}" | paste -sd ';')
  [ "$got" = "$1" ] || fail "$2 $3: systemctl calls '$got', expected '$1'"
}
expect "daemon-reload;enable $unit;restart $unit" dpkg -i /tmp/package.deb
expect "stop $unit;disable $unit;daemon-reload" dpkg -r zentrova-helmsdeck
recorded dpkg -i /tmp/package.deb >/dev/null
expect "stop $unit;disable $unit;daemon-reload;disable $unit;daemon-reload" dpkg --purge zentrova-helmsdeck
rm -f "$root/usr/local/sbin/systemctl" "$root$log"*
[ -z "$made_run_dir" ] || rm -rf "$root/run/systemd"
echo "maintainer scripts' calls checked"

# 3. A booted container: the service really starts and stops.
umount "$root/proc" 2>/dev/null || true
if ! command -v systemd-nspawn >/dev/null; then
  echo "SKIP: no systemd-nspawn here (package systemd-container): the service was not started"
  exit 0
fi
systemd-nspawn -q -D "$root" --register=no --keep-unit --console=passive -b >"$root.boot.log" 2>&1 &
nspawn=$!
box_init=
stop_box() {
  [ -n "$box_init" ] && nsenter -t "$box_init" -a systemctl poweroff 2>/dev/null || kill "$nspawn" 2>/dev/null || true
  for _ in $(seq 1 30); do kill -0 "$nspawn" 2>/dev/null || return 0; sleep 1; done
  kill -9 "$nspawn" 2>/dev/null || true
}
trap stop_box EXIT
in_box() { nsenter -t "$box_init" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
state=
for _ in $(seq 1 60); do
  box_init=${box_init:-$(pgrep -P "$nspawn" | head -1 || true)}
  if [ -n "$box_init" ]; then
    state=$(in_box systemctl is-system-running 2>/dev/null || true)
    case "$state" in running|degraded) break ;; esac
  fi
  kill -0 "$nspawn" 2>/dev/null || break
  sleep 1
done
case "$state" in
  running|degraded) ;;
  *) echo "SKIP: the root did not boot with systemd here (state '$state', see $root.boot.log)"; exit 0 ;;
esac
unit_state() { in_box systemctl is-active "$unit" 2>/dev/null || true; }
# The booted system has /tmp of its own.
cp "$deb" "$root/root/package.deb"
in_box dpkg -i /root/package.deb >/dev/null
for _ in $(seq 1 20); do [ "$(unit_state)" = active ] && break; sleep 1; done
[ "$(unit_state)" = active ] || fail "service not started after installation: $(unit_state)"
pid=$(in_box systemctl show -p MainPID --value "$unit")
process=$(in_box sh -c "stat -c %U /proc/$pid; tr '\\0' ' ' </proc/$pid/cmdline" | paste -sd ' ')
[ "$process" = "root /usr/bin/ZentrovaHelmsdeck -lhm hwmon: " ] || fail "service process: '$process'"
[ "$(in_box systemctl is-enabled "$unit")" = enabled ] || fail "service not enabled in the booted root"
# -startup (run at sign-in) asks systemd to start the stopped service.
in_box systemctl stop "$unit"
in_box env THERMAVIX_CONFIG_DIR=/var/lib/zentrova-helmsdeck /usr/bin/ZentrovaHelmsdeck -startup
for _ in $(seq 1 10); do [ "$(unit_state)" = active ] && break; sleep 1; done
[ "$(unit_state)" = active ] || fail "-startup did not start the service: $(unit_state)"
pid=$(in_box systemctl show -p MainPID --value "$unit")
# The control panel's "Run at startup" switch drives the unit and the panel's autostart entry.
panel=http://127.0.0.1:47123
in_box sh -c 'cd /root || exit 1; HOME=/root THERMAVIX_CONFIG_DIR=/var/lib/zentrova-helmsdeck setsid \
  /usr/bin/ZentrovaHelmsdeck -config -nobrowser -addr 127.0.0.1:47123 -lhm hwmon: >panel.log 2>&1 &
  echo $! >panel.pid'
for _ in $(seq 1 20); do in_box curl -fs "$panel/api/startup" >/dev/null && break; sleep 1; done
switch() { in_box curl -fs -X POST --data "{\"on\":$1}" "$panel/api/startup"; }
entry=$root/root/.config/autostart/zentrova-helmsdeck.desktop
[ "$(switch false)" = '{"ok":true,"on":false}' ] || fail "switching off: $(cat "$root/root/panel.log")"
[ "$(unit_state)" = inactive ] || fail "switched off, the service is $(unit_state)"
[ "$(in_box systemctl is-enabled "$unit" || true)" = disabled ] || fail "switched off, the service is still enabled"
[ ! -e "$entry" ] || fail "switched off, the autostart entry is still there"
[ "$(switch true)" = '{"ok":true,"on":true}' ] || fail "switching on: $(cat "$root/root/panel.log")"
[ "$(unit_state)" = active ] || fail "switched on, the service is $(unit_state)"
[ "$(in_box systemctl is-enabled "$unit")" = enabled ] || fail "switched on, the service is not enabled"
grep -qx "Exec=env THERMAVIX_CONFIG_DIR=/var/lib/zentrova-helmsdeck /usr/bin/ZentrovaHelmsdeck -tray" "$entry" ||
  fail "autostart entry: $(cat "$entry")"
in_box sh -c 'kill "$(cat /root/panel.pid)" && rm -rf /root/panel.pid /root/panel.log /root/.config' ||
  fail "the control panel did not run to the end of the check"
pid=$(in_box systemctl show -p MainPID --value "$unit")
in_box dpkg -r zentrova-helmsdeck >/dev/null
[ "$(unit_state)" != active ] || fail "service still running after removal"
in_box sh -c "! kill -0 $pid 2>/dev/null" || fail "service process $pid still there after removal"
in_box dpkg --purge zentrova-helmsdeck >/dev/null
[ ! -e "$root/var/lib/zentrova-helmsdeck" ] || fail "settings folder left after purge"
rm -f "$root/root/package.deb"
echo "service started on installation and stopped on removal in a booted root"
echo "package checked in $root"
