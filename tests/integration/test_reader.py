"""The background service feeding simulated displays: handshake, tile lines, layout changes,
leaving and re-scanning, and the console runs -dry, -once and -list."""
import json
import os
import time
import unittest

import harness
from harness import wait_until
from display_sim import DisplaySim
from lhm_server import LhmServer

# A real document whose readings leave three default tiles (3, 5 and 6) without a value, so
# the lines show empty items too.
SAMPLE = os.path.join(harness.FIXTURES, "lhm",
                      "lhm-2025-09nightly-i7-13700k-rtx4090-uhd770-z690-nct6798d-nvme-de.json")


def prefixed(lines, prefix):
    return [l for l in lines if l.startswith(prefix)]


class ReaderCase(harness.TempDirCase):
    def setUp(self):
        super().setUp()
        self.cfg = os.path.join(self.tmp, "settings")
        os.makedirs(self.cfg)

    def status(self):
        try:
            with open(os.path.join(self.cfg, "status.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def sim(self, name="tty0", **kw):
        sim = DisplaySim(link=os.path.join(self.tmp, name), **kw).start()
        self.addCleanup(sim.stop)
        return sim

    def reader(self, *args):
        proc = harness.start(list(args), config_dir=self.cfg)
        self.addCleanup(self.stop, proc)
        return proc

    @staticmethod
    def stop(proc):
        if proc.poll() is None:
            proc.kill()
        out, err = proc.communicate(timeout=10)
        return harness.text(out), harness.text(err)


@harness.posix_only
class FeedsDisplays(ReaderCase):
    def test_handshake_then_settings_then_values_every_interval(self):
        sim = self.sim()
        self.reader("-port", sim.link, "-file", SAMPLE, "-interval", "500ms")
        self.assertTrue(sim.wait_for(lambda ls: len(prefixed(ls, "#SV,")) >= 5, timeout=10), sim.lines())
        lines = sim.lines()
        self.assertEqual(lines[0], "#VQ")
        self.assertIn("#LQ", lines[:3])
        first_sv = lines.index(prefixed(lines, "#SV,")[0])
        self.assertEqual([l.split(",")[1] for l in prefixed(lines[:first_sv], "#SC,")],
                         [str(i) for i in range(9)])
        self.assertEqual(lines[first_sv], "#SV,0=60.00,1=41.00,2=49.30,3=,4=39.00,5=,6=,7=48.00,8=111.40")
        # Two passes a second with a 500 ms interval: the pace over all passes, since one line
        # held up on a busy machine makes the next gap short.
        times = [t for t, l in sim.received if l.startswith("#SV,")]
        pace = (times[-1] - times[0]) / (len(times) - 1)
        self.assertTrue(0.45 < pace < 0.9, [b - a for a, b in zip(times, times[1:])])

        st = wait_until(lambda: (self.status() or {}).get("displays") and self.status())
        d = st["displays"][0]
        self.assertEqual(d["port"], sim.link)
        self.assertEqual(d["id"], "PORT-" + sim.link)
        self.assertEqual((d["version"], d["board"], d["lsync"], d["ready"]), ("1.0.20", "WS7B", True, True))
        self.assertEqual(d["settings"], {"eff": "1", "col": "ff0000", "bri": "80", "spd": "50"})
        self.assertGreaterEqual(d["rev"], 1)
        self.assertTrue(st["lhm"])
        self.assertGreater(st["sensors"], 100)

    def test_rewritten_layout_sends_the_settings_again(self):
        sim = self.sim()
        self.reader("-port", sim.link, "-file", SAMPLE, "-interval", "200ms")
        self.assertTrue(sim.wait_for(lambda ls: len(prefixed(ls, "#SV,")) >= 2))
        layout = os.path.join(self.cfg, "config.json")
        doc = json.dumps({"version": 1, "slots": [{"enabled": True, "label": "Hot", "sensor": "auto:CPU", "dec": 1, "warn": 80}]})
        for round_ in (1, 2):  # the second write has the same content
            before = len(sim.lines())
            with open(layout, "w") as f:
                f.write(doc)
            self.assertTrue(sim.wait_for(lambda ls: len(prefixed(ls[before:], "#SV,")) >= 2), round_)
            new = sim.lines()[before:]
            burst = prefixed(new, "#SC,")
            self.assertEqual(len(burst), 9, new)
            self.assertEqual(burst[0], "#SC,0,1,1,1,80,C,Hot")
            self.assertEqual(burst[1], "#SC,1,0,0,0,0,,SENSOR 2")
            self.assertEqual(prefixed(new, "#SV,")[0], "#SV,0=60.00")
            time.sleep(0.05)

    def test_legacy_sends_only_the_old_line(self):
        sim = self.sim()
        self.reader("-port", sim.link, "-file", SAMPLE, "-interval", "200ms", "-legacy")
        self.assertTrue(sim.wait_for(lambda ls: len(prefixed(ls, "#SI,")) >= 2))
        tiles = [l for l in sim.lines() if not l.startswith(("#VQ", "#LQ", "#HL", "#HQ"))]
        self.assertEqual(set(tiles), {"#SI,CPU=60,GPU=41,GPUHOT=49,MB=39,DRV=48,PWR=111"})
        self.assertTrue(self.status() and self.status()["legacy"])

    def test_a_version_reply_that_is_not_utf8_keeps_the_status_readable(self):
        sim = self.sim(ver="1.0.\xff\xc3(", board="SC01\x80")
        self.reader("-port", sim.link, "-file", SAMPLE, "-interval", "200ms")
        # The display is listed as soon as its port opens; its version once it replied.
        self.assertTrue(wait_until(lambda: any(d.get("replied") for d in (self.status() or {}).get("displays") or [])))
        shown = self.status()["displays"][0]
        self.assertEqual(shown["port"], sim.link)
        self.assertIn("1.0.\ufffd\ufffd(", json.dumps(shown, ensure_ascii=False))

    def test_unplugged_display_leaves_and_comes_back(self):
        sim = self.sim()
        self.reader("-port", sim.link, "-file", SAMPLE, "-interval", "200ms")
        self.assertTrue(wait_until(lambda: (self.status() or {}).get("displays")))
        sim.disappear()
        self.assertTrue(wait_until(lambda: self.status() and not self.status()["displays"]))
        again = self.sim()  # same path, a new device
        self.assertTrue(again.wait_for(lambda ls: "#VQ" in ls and prefixed(ls, "#SV,"), timeout=10))
        self.assertTrue(wait_until(lambda: (self.status() or {}).get("displays")))


@harness.posix_only
class FromTheMonitor(ReaderCase):
    def test_values_follow_the_monitor_and_stop_while_it_is_down(self):
        with open(SAMPLE, "rb") as f:
            doc = f.read()
        with LhmServer(doc) as lhm:
            sim = self.sim()
            self.reader("-port", sim.link, "-lhm", lhm.url, "-interval", "200ms")
            self.assertTrue(sim.wait_for(lambda ls: len(prefixed(ls, "#SV,")) >= 2, timeout=10))
            self.assertTrue(prefixed(sim.lines(), "#SV,")[0].startswith("#SV,0=60.00,"))
            lhm.set_status(500)
            mark = len(sim.lines())
            self.assertTrue(sim.wait_for(lambda ls: ls[mark:].count("") >= 3))
            self.assertTrue(wait_until(lambda: self.status() and not self.status()["lhm"]))
            lhm.reset()
            self.assertTrue(sim.wait_for(lambda ls: len(prefixed(ls[mark:], "#SV,")) >= 2))
            self.assertTrue(wait_until(lambda: self.status() and self.status()["lhm"]))


@harness.posix_only
class WithoutSensors(ReaderCase):
    def test_lone_line_feed_while_the_monitor_is_down(self):
        sim = self.sim()
        self.reader("-port", sim.link, "-lhm", "http://127.0.0.1:9/data.json", "-interval", "200ms")
        self.assertTrue(sim.wait_for(lambda ls: ls.count("") >= 5))
        self.assertFalse(prefixed(sim.lines(), "#SV"))
        self.assertFalse(wait_until(self.status)["lhm"])

    def test_a_repeated_error_is_printed_once(self):
        proc = self.reader("-dry", "-lhm", "http://127.0.0.1:9/data.json", "-interval", "200ms")
        self.assertTrue(wait_until(self.status))
        time.sleep(1.5)
        out, _ = self.stop(proc)
        logged = [l[9:] for l in out.splitlines() if l[2:3] == ":" and l[5:6] == ":"]
        wait = 'waiting for LibreHardwareMonitor web server: Get "http://127.0.0.1:9/data.json": '
        self.assertEqual(len(prefixed(out.splitlines(), "#SV,")), len(prefixed(out.splitlines(), "#SC,")) // 9)
        self.assertGreaterEqual(len(prefixed(out.splitlines(), "#SV,")), 5)
        # The restart notice comes in between once; after that the same error stays quiet.
        self.assertEqual(len(logged), 3, out)
        self.assertTrue(logged[0].startswith(wait) and logged[2] == logged[0], logged)
        self.assertEqual(logged[1], "LibreHardwareMonitor is not answering: starting it again")


class ConsoleRuns(ReaderCase):
    def test_dry_prints_lines_every_interval_and_writes_status(self):
        proc = self.reader("-dry", "-file", harness.hostpath(SAMPLE), "-interval", "300ms")
        self.assertTrue(wait_until(self.status, timeout=20))
        time.sleep(1.2)
        out, _ = self.stop(proc)
        lines = out.splitlines()
        sc, sv = prefixed(lines, "#SC,"), prefixed(lines, "#SV,")
        self.assertGreaterEqual(len(sv), 2)
        self.assertEqual(len(sc), 9 * len(sv) + (9 if len(sc) > 9 * len(sv) else 0))
        self.assertEqual(sc[0], "#SC,0,1,1,0,90,C,CPU")
        self.assertEqual(self.status()["displays"], [])

    def test_once_prints_one_set_and_writes_no_status(self):
        r = harness.run(["-once", "-file", harness.hostpath(SAMPLE)], config_dir=self.cfg)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = harness.text(r.stdout).splitlines()
        self.assertEqual(lines[:2], ["Zentrova Helmsdeck - PC reader", "Settings folder: " + harness.hostpath(self.cfg)])
        self.assertEqual(len(prefixed(lines, "#SC,")), 9)
        self.assertEqual(len(prefixed(lines, "#SV,")), 1)
        self.assertFalse(os.path.exists(os.path.join(self.cfg, "status.json")))

    def test_once_waits_at_the_start_gate(self):
        with open(os.path.join(self.cfg, "startup.json"), "w") as f:
            f.write('{"on":false}')
        proc = self.reader("-once", "-file", harness.hostpath(SAMPLE))
        time.sleep(2.5)
        self.assertIsNone(proc.poll(), "passed a closed gate")
        with open(os.path.join(self.cfg, "start.request"), "w") as f:
            f.write("now")
        proc.wait(timeout=20)
        out, _ = self.stop(proc)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(len(prefixed(out.splitlines(), "#SC,")), 9)

    def test_list_prints_ports_or_says_there_are_none(self):
        r = harness.run(["-list"], config_dir=self.cfg)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = harness.text(r.stdout).splitlines()
        self.assertTrue(out)
        for line in out:
            self.assertTrue(line == "no serial ports" or "  usb=" in line, line)


if __name__ == "__main__":
    unittest.main()
