#!/usr/bin/env python3
"""Thermavix Controller simulator on pseudo-terminals: the running application and its SAM-BA
bootloader, close enough to a SAMD21G18 with an 8 KiB bootloader that the real bossac 1.9.1
runs --info, erase, write at 0x2000, verify and reset against it.

The running application answers "#VQ" with "#VR,board=HUBPLATE,ver=<version>" and restarts
into its bootloader when its port is set to 1200 baud (the port is then gone, and the
bootloader appears on a port of its own). The bootloader speaks SAM-BA in binary (USB) mode
with the Arduino extensions X (erase from an address), Y (copy a RAM buffer to flash) and Z
(CRC-16 of a flash range); a write of the reset key to AIRCR restarts the application.

Files in --dir:
  ttyCTRL, ttyBOOT   links to the running application's and the bootloader's terminals
  state.json         {"mode": "running"|"boot"|"none", "port": link or "", "resets": N,
                      "touches": N, "sessions": N}, rewritten on every change
  flash.bin          the 256 KiB flash, written after every change to it

Misbehaviour on request: --drop-versions N leaves the next N "V#" questions unanswered (bossac
asks twice per start), --corrupt changes one byte of every copy to flash, --no-return stays
away after a reset, --app-silent never answers "#VQ", --ignore-touch stays in the application
at 1200 baud, --device-id names another chip.
"""
import argparse
import json
import os
import pty
import select
import sys
import termios
import time
import tty

FLASH_SIZE = 0x40000
BOOT_SIZE = 0x2000
RAM_BASE, RAM_SIZE = 0x20000000, 0x8000
USER_ROW = 0x804000
NVM_BASE = 0x41004000
CPUID, DSU_DID = 0xE000ED00, 0x41002018
AIRCR, RESET_KEY = 0xE000ED0C, 0x05FA0004
SAMD21G18A = 0x10010005


def crc16(data, crc=0):
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


class Terminal:
    """One pseudo-terminal reached through a link."""

    def __init__(self, link):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.link = link
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(os.ttyname(self.slave), link)

    def speed(self):
        return termios.tcgetattr(self.master)[4]

    def read(self):
        try:
            return os.read(self.master, 65536)
        except (BlockingIOError, OSError):
            return b""

    def write(self, data):
        while data:
            try:
                n = os.write(self.master, data)
                data = data[n:]
            except BlockingIOError:
                time.sleep(0.001)

    def close(self):
        if os.path.lexists(self.link):
            os.unlink(self.link)
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class ControllerSim:
    def __init__(self, folder, mode="running", app_version="1.3.0", device_id=SAMD21G18A,
                 drop_versions=0, corrupt=False, no_return=False, app_silent=False, ignore_touch=False):
        self.dir = folder
        self.app_version = app_version
        self.device_id = device_id
        self.drop_versions = drop_versions
        self.corrupt = corrupt
        self.no_return = no_return
        self.app_silent = app_silent
        self.ignore_touch = ignore_touch
        self.flash = bytearray(b"\xb0" * BOOT_SIZE + b"\x55" * (FLASH_SIZE - BOOT_SIZE))
        self.ram = bytearray(RAM_SIZE)
        self.copy_src = 0
        self.mode = "none"
        self.term = None
        self.buf = b""
        self.binary = None  # (address, bytes still to come) of an "S" command
        self.counts = {"resets": 0, "touches": 0, "sessions": 0}
        self.pending = None  # (when, mode) of a coming port
        self.save_flash()
        self.switch(mode)

    # ---- ports and state --------------------------------------------------------------------

    def switch(self, mode):
        if self.term:
            self.term.close()
            self.term = None
        self.mode = mode
        self.buf, self.binary = b"", None
        if mode == "running":
            self.term = Terminal(os.path.join(self.dir, "ttyCTRL"))
        elif mode == "boot":
            self.term = Terminal(os.path.join(self.dir, "ttyBOOT"))
            self.counts["sessions"] += 1
        self.save_state()

    def later(self, mode, delay=0.05):
        self.switch("none")
        self.pending = (time.monotonic() + delay, mode)

    def save_state(self):
        state = dict(self.counts, mode=self.mode, port=self.term.link if self.term else "")
        path = os.path.join(self.dir, "state.json")
        with open(path + ".tmp", "w") as f:
            json.dump(state, f)
        os.replace(path + ".tmp", path)

    def save_flash(self):
        path = os.path.join(self.dir, "flash.bin")
        with open(path + ".tmp", "wb") as f:
            f.write(self.flash)
        os.replace(path + ".tmp", path)

    # ---- memory -----------------------------------------------------------------------------

    def read_mem(self, addr, n):
        out = bytearray()
        for a in range(addr, addr + n):
            out.append(self.byte_at(a))
        return bytes(out)

    def byte_at(self, a):
        if 0 <= a < FLASH_SIZE:
            return self.flash[a]
        if RAM_BASE <= a < RAM_BASE + RAM_SIZE:
            return self.ram[a - RAM_BASE]
        if USER_ROW <= a < USER_ROW + 256:
            return 0xFF
        word = a & ~3
        value = {CPUID: 0x410CC601, DSU_DID: self.device_id, NVM_BASE + 0x14: 0x1}.get(word, 0)
        return (value >> (8 * (a - word))) & 0xFF

    def write_mem(self, addr, data):
        if RAM_BASE <= addr and addr + len(data) <= RAM_BASE + RAM_SIZE:
            self.ram[addr - RAM_BASE:addr - RAM_BASE + len(data)] = data

    # ---- the running application ------------------------------------------------------------

    def poll_running(self):
        if self.term.speed() == termios.B1200 and not self.ignore_touch:
            self.counts["touches"] += 1
            self.later("boot")
            return
        self.buf += self.term.read()
        while b"\n" in self.buf:
            line, self.buf = self.buf.split(b"\n", 1)
            if line.strip() == b"#VQ" and not self.app_silent:
                self.term.write(b"#VR,board=HUBPLATE,fans=6,ver=%s\r\n" % self.app_version.encode())

    # ---- the bootloader ---------------------------------------------------------------------

    def poll_boot(self):
        self.buf += self.term.read()
        while self.mode == "boot":
            if self.binary:
                addr, left = self.binary
                take = self.buf[:left]
                self.buf = self.buf[len(take):]
                self.write_mem(addr, take)
                self.binary = (addr + len(take), left - len(take)) if left > len(take) else None
                if self.binary:
                    return
                continue
            end = self.buf.find(b"#")
            if end < 0:
                return
            cmd, self.buf = self.buf[:end], self.buf[end + 1:]
            self.command(cmd)

    def command(self, cmd):
        if not cmd:
            return
        op, args = chr(cmd[0]), cmd[1:].decode("ascii", "replace").split(",")
        nums = []
        for a in args:
            try:
                nums.append(int(a, 16) if a else 0)
            except ValueError:
                return  # not a command (auto-baud bytes and the like)
        if op == "N" or op == "T":
            self.term.write(b"\n\r")
        elif op == "V":
            if self.drop_versions > 0:
                self.drop_versions -= 1
                return
            self.term.write(b"v1.1 [Arduino:XYZ] Nov 27 2019 16:35:57\n\r")
        elif op == "w":
            self.term.write(self.read_mem(nums[0], 4))
        elif op == "o":
            self.term.write(self.read_mem(nums[0], 1))
        elif op == "R":
            self.term.write(self.read_mem(nums[0], nums[1]))
        elif op == "W":
            if nums[0] == AIRCR and nums[1] == RESET_KEY:
                self.counts["resets"] += 1
                if self.no_return:
                    self.switch("none")
                else:
                    self.later("running")
                return
            self.write_mem(nums[0], nums[1].to_bytes(4, "little"))
        elif op == "O":
            self.write_mem(nums[0], bytes([nums[1] & 0xFF]))
        elif op == "S":
            self.binary = (nums[0], nums[1]) if nums[1] > 0 else None
        elif op == "X":
            start = nums[0]
            self.flash[start:] = b"\xff" * (FLASH_SIZE - start)
            self.save_flash()
            self.term.write(b"X\n\r")
        elif op == "Y":
            if nums[1] == 0:
                self.copy_src = nums[0]
            else:
                data = bytearray(self.read_mem(self.copy_src, nums[1]))
                if self.corrupt:
                    data[len(data) // 2] ^= 0x01
                if BOOT_SIZE <= nums[0] and nums[0] + len(data) <= FLASH_SIZE:
                    self.flash[nums[0]:nums[0] + len(data)] = data
                self.save_flash()
            self.term.write(b"Y\n\r")
        elif op == "Z":
            self.term.write(b"Z%08X#\n\r" % crc16(self.read_mem(nums[0], nums[1])))
        # "G" (run an applet) is not needed with the extensions; it is ignored.

    # ---- main loop --------------------------------------------------------------------------

    def run(self, exit_after, parent):
        started = time.monotonic()
        while time.monotonic() - started < exit_after:
            if parent is not None and os.getppid() != parent:
                break
            if self.pending and time.monotonic() >= self.pending[0]:
                mode = self.pending[1]
                self.pending = None
                self.switch(mode)
            if self.term:
                select.select([self.term.master], [], [], 0.005)
                if self.mode == "running":
                    self.poll_running()
                elif self.mode == "boot":
                    self.poll_boot()
            else:
                time.sleep(0.005)
        if self.term:
            self.term.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--mode", default="running", choices=["running", "boot"])
    ap.add_argument("--app-version", default="1.3.0")
    ap.add_argument("--device-id", type=lambda s: int(s, 0), default=SAMD21G18A)
    ap.add_argument("--drop-versions", type=int, default=0)
    ap.add_argument("--corrupt", action="store_true")
    ap.add_argument("--no-return", action="store_true")
    ap.add_argument("--app-silent", action="store_true")
    ap.add_argument("--ignore-touch", action="store_true")
    ap.add_argument("--exit-after", type=float, default=120)
    a = ap.parse_args()
    sim = ControllerSim(a.dir, a.mode, a.app_version, a.device_id, a.drop_versions, a.corrupt,
                        a.no_return, a.app_silent, a.ignore_touch)
    sim.run(a.exit_after, os.getppid())


if __name__ == "__main__":
    sys.exit(main())
