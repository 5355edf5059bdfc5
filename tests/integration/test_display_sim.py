"""The display simulator itself: as a program (path on the first line, control file, record
file, what it shows on a terminal) and as a class that tests run in a thread."""
import fcntl
import json
import os
import pty
import re
import select
import struct
import subprocess
import sys
import termios
import time
import tty
import unittest

import harness
from harness import TOOLS, TempDirCase, posix_only

from display_sim import DisplaySim

SIM = os.path.join(TOOLS, "display_sim.py")


def open_raw(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    return fd


def read_until(fd, want, timeout=5.0):
    """Bytes from fd until `want` is among them (or the time is up)."""
    got = b""
    deadline = time.monotonic() + timeout
    while want not in got and time.monotonic() < deadline:
        if select.select([fd], [], [], 0.05)[0]:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            got += chunk
    return got


def quiet_for(fd, seconds):
    """What arrives within `seconds` (expected: nothing)."""
    got = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if select.select([fd], [], [], 0.02)[0]:
            got += os.read(fd, 4096)
    return got


@posix_only
class SimProgram(TempDirCase):
    def test_prints_path_answers_records_and_obeys_the_control_file(self):
        record = os.path.join(self.tmp, "rec.jsonl")
        control = os.path.join(self.tmp, "ctl")
        open(control, "w").close()
        p = subprocess.Popen([sys.executable, SIM, "--board", "sc01", "--lsync", "0",
                              "--record", record, "--control", control, "--exit-after", "60"],
                             stdout=subprocess.PIPE, text=True)
        self.addCleanup(p.stdout.close)
        self.addCleanup(p.kill)
        path = p.stdout.readline().strip()
        self.assertTrue(path.startswith("/dev/"), path)
        fd = open_raw(path)
        self.addCleanup(os.close, fd)

        os.write(fd, b"#VQ\r\n")
        self.assertEqual(read_until(fd, b"\n"), b"#VR,ver=1.0.20,board=sc01,lsync=0\n")
        with open(record) as f:
            rec = [json.loads(line) for line in f]
        # Lines are recorded as they arrived, a carriage return included.
        self.assertEqual([r["line"] for r in rec], ["#VQ\r"])
        self.assertAlmostEqual(rec[0]["t"], time.time(), delta=5)

        with open(control, "a") as f:
            f.write("le eff=2,col=00ff00\n")
        self.assertEqual(read_until(fd, b"\n"), b"#LE,eff=2,col=00ff00\n")
        with open(control, "a") as f:
            f.write("set ver=1.0.9 lsync=none\n")
        time.sleep(0.1)
        os.write(fd, b"#VQ\n")
        self.assertEqual(read_until(fd, b"\n"), b"#VR,ver=1.0.9,board=sc01\n")

        with open(control, "a") as f:
            f.write("quit\n")
        self.assertEqual(p.wait(10), 0)


class Shown:
    """The simulator's output, line by line as they come."""

    def __init__(self, fd):
        self.fd = fd
        self.pending = b""

    def until(self, want, timeout=10.0):
        """The lines up to the whole one that contains `want`, without their time of day."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            at = self.pending.find(want)
            end = self.pending.find(b"\n", at) + 1 if at >= 0 else 0
            if end:
                break
            got = read_until(self.fd, b"\n", deadline - time.monotonic())
            if not got:
                time.sleep(0.05)  # the simulator is gone: wait out the time to report it
            self.pending += got
        else:
            raise AssertionError("%r not shown; shown: %r" % (want, self.pending))
        got, self.pending = self.pending[:end], self.pending[end:]
        lines = got.decode("ascii", "replace").replace("\r\n", "\n").split("\n")
        return [re.sub(r"^\d\d:\d\d:\d\d ", "", line) for line in lines if line]


@posix_only
class SimOutput(TempDirCase):
    """What a person running the simulator by hand sees, and that nobody else sees it."""

    def start_sim(self, *options, terminal=True, columns=80):
        """The simulator as a program with its output on a terminal (or a pipe); returns what
        it shows and the device path."""
        if terminal:
            out, slave = pty.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        else:
            out, slave = os.pipe()
        env = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES")}
        p = subprocess.Popen([sys.executable, SIM, "--exit-after", "60", *options],
                             stdin=subprocess.DEVNULL, stdout=slave, env=env)
        os.close(slave)
        self.addCleanup(os.close, out)
        self.addCleanup(p.wait, 10)
        self.addCleanup(p.kill)
        shown = Shown(out)
        path = shown.until(b"/dev/")[0]
        return shown, path

    def test_shows_what_the_real_program_sends_with_tile_lines_folded(self):
        out, path = self.start_sim(columns=120)
        cfg = os.path.join(self.tmp, "settings")
        os.makedirs(cfg)
        sample = os.path.join(os.path.dirname(harness.HERE), "..", "samples", "sensors.json")
        proc = harness.start(["-port", path, "-file", sample, "-interval", "200ms"], config_dir=cfg)
        self.addCleanup(harness.stop, proc)

        shown = out.until(b"#SV ")
        self.assertEqual(shown[0], "Showing the lines that arrive (--quiet hides them); Ctrl+C ends.")
        self.assertEqual(shown[1], "#VQ")
        self.assertIn("#SC x9: CPU | GPU | GPU HOTSPOT | GPU MEMORY | MOTHERBOARD | VRMs | MEMORY | "
                      "DRIVES | 12VHPWR POWER", shown)
        self.assertEqual(shown[-1], "#SV 49.40 44.00 52.20 42.00 39.50 35.00 36.80 45.90 139.80")
        self.assertFalse([l for l in shown if l.startswith("#SC,")], shown)
        # The values keep arriving, one line each.
        later = out.until(b"#SV ")
        self.assertEqual(later[-1], shown[-1])

    def test_long_lines_are_cut_and_control_characters_escaped(self):
        out, path = self.start_sim()
        fd = open_raw(path)
        self.addCleanup(os.close, fd)
        os.write(fd, b"#VQ\r\n" + b"#SC,0,1,1,0,90,C,CPU\n" + b"\n" +
                 b"#WD,0,AAAA\n#WD,1,BBBB\n#WE\n" + b"#SV,0=1.00,1=\n#SV,0=1.00,2=3.00\n" +
                 b"#SV," + b"0=12.00," * 20 + b"\n#LQ\n")
        self.assertEqual(out.until(b"#LQ"), [
            "Showing the lines that arrive (--quiet hides them); Ctrl+C ends.",
            "#VQ\\r",
            "#SC x1: CPU",
            "(empty line)",
            "#WD x2 (picture data, 22 bytes)",
            "#WE",
            # Values in tile order lose their tile numbers; with a gap they stay as they came.
            "#SV 1.00 -",
            "#SV,0=1.00,2=3.00",
            # Cut to the 80 columns with the time of day.
            "#SV," + "0=12.00," * 8 + "...",
            "#LQ",
        ])

    def test_quiet_or_not_on_a_terminal_shows_nothing_and_keeps_answering(self):
        for options, terminal in ((["--quiet"], True), ([], False)):
            with self.subTest(options=options, terminal=terminal):
                out, path = self.start_sim(*options, terminal=terminal)
                fd = open_raw(path)
                # Far more than a pipe holds: shown lines would block a simulator whose pipe
                # nobody reads.
                for _ in range(100):
                    os.write(fd, b"#SV," + b"0=12.00," * 100 + b"\n")
                os.write(fd, b"#VQ\n")
                self.assertTrue(read_until(fd, b"\n", timeout=10).startswith(b"#VR,"))
                os.close(fd)
                self.assertEqual(out.pending + quiet_for(out.fd, 0.2), b"")


@posix_only
class SimClass(unittest.TestCase):
    def start(self, **kw):
        sim = DisplaySim(**kw).start()
        self.addCleanup(sim.stop)
        fd = open_raw(sim.path)
        self.addCleanup(lambda: os.close(fd) if not sim.gone else None)
        return sim, fd

    def test_led_query_and_event(self):
        sim, fd = self.start(settings={"eff": "3"})
        os.write(fd, b"#LQ\n")
        self.assertEqual(read_until(fd, b"\n"), b"#LS,eff=3\n")
        sim.send_led_event({"eff": "4", "col": "abcdef"})
        self.assertEqual(read_until(fd, b"\n"), b"#LE,eff=4,col=abcdef\n")
        self.assertTrue(sim.wait_for(lambda lines: lines == ["#LQ"]))

    def test_silent_late_and_dropped_answers(self):
        sim, fd = self.start(silent=True)
        os.write(fd, b"#VQ\n")
        self.assertEqual(quiet_for(fd, 0.2), b"")
        sim.command("silent off")
        sim.command("dropvq 1")
        os.write(fd, b"#VQ\n")
        self.assertEqual(quiet_for(fd, 0.2), b"")
        sim.command("delay 300")
        t0 = time.monotonic()
        os.write(fd, b"#VQ\n")
        self.assertTrue(read_until(fd, b"\n").startswith(b"#VR,"))
        self.assertGreaterEqual(time.monotonic() - t0, 0.3)
        self.assertTrue(sim.wait_for(lambda lines: lines == ["#VQ", "#VQ", "#VQ"]))

    def test_garbage_and_disappearing(self):
        sim, fd = self.start()
        sim.command("garbage 5000")
        got = read_until(fd, b"never", timeout=0.5)
        self.assertEqual(got, b"x" * 5000)
        sim.disappear()
        with self.assertRaises(OSError):
            for _ in range(50):
                os.write(fd, b"#SV,\n")
                time.sleep(0.01)
        os.close(fd)


if __name__ == "__main__":
    unittest.main()
