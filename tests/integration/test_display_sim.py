"""The display simulator itself: as a program (path on the first line, control file, record
file) and as a class that tests run in a thread."""
import json
import os
import select
import subprocess
import sys
import time
import tty
import unittest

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
