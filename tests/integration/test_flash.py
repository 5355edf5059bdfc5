"""Display flashing through the real control panel with the esptool stand-in: the background
reader feeding a simulated display lets go of its port while the lock holds it, progress and
log follow the tool's output, a second start is refused, a failing tool ends in its message.
Under Wine the panel flashes a port given by VX_FLASHPORT."""
import hashlib
import json
import os
import re
import time
import unittest

import harness
from harness import hostpath, read_line, stop, text, wait_until
from display_sim import DisplaySim
from test_firmware import make_image
from test_panel import call

SAMPLE = os.path.join(os.path.dirname(harness.HERE), "..", "samples", "sensors.json")
DONE = ("Firmware updated. The display restarts by itself (if the screen stays dark, unplug and "
        "replug the cable once).")


class DisplayFlash(harness.TempDirCase):
    def setUp(self):
        super().setUp()
        self.cfg = os.path.join(self.tmp, "settings")
        os.makedirs(self.cfg)
        self.record = os.path.join(self.tmp, "esptool.jsonl")
        self.control = os.path.join(self.tmp, "esptool.control")
        self.standin = os.path.join(harness.BUILD_DIR, "esptool_standin" + (".exe" if harness.ON_WINDOWS else ""))

    def panel(self, **extra):
        env = harness.base_env(self.cfg, VX_ESPTOOL=hostpath(self.standin), ZH_ESPTOOL_RECORD=hostpath(self.record),
                               ZH_ESPTOOL_CONTROL=hostpath(self.control), **extra)
        proc = harness.start(["-config", "-nobrowser", "-file", hostpath(SAMPLE)], env=env)
        self.addCleanup(stop, proc)
        m = re.fullmatch(r"Zentrova Helmsdeck at (http://127\.0\.0\.1:\d+/)", read_line(proc))
        self.assertTrue(m, "the panel did not start")
        self.url = m.group(1)

    def tool(self, mode):
        with open(self.control, "w") as f:
            f.write(mode)

    def select(self, board="WS7B"):
        path = make_image(os.path.join(self.tmp, "fw.bin"), "display", "board=" + board)
        with open(path, "rb") as f:
            r = call(self.url, "/api/firmware", "POST", f.read(), {"X-Filename": "Thermavix_7inch_v1.2.3.bin"})
        self.assertTrue(json.loads(r.body)["ok"], r.body)

    def flash_until_over(self, dev=""):
        r = call(self.url, "/api/flash" + ("?dev=" + dev if dev else ""), "POST")
        self.assertEqual(r.status, 200, r.body)
        # The reply is the state at that moment: a run that fails at once may be over already.
        self.assertIn(json.loads(r.body)["state"], ("running", "error", "done"))
        state = wait_until(lambda: (lambda s: s if s["state"] != "running" else None)(
            json.loads(call(self.url, "/api/flash").body)), timeout=60, step=0.2)
        self.assertTrue(state, "the flash did not end")
        return state

    def listed_displays(self):
        """The displays status.json lists once each has told its model (a flash needs it)."""
        try:
            with open(os.path.join(self.cfg, "status.json")) as f:
                displays = json.load(f)["displays"]
        except (OSError, ValueError):
            return None
        return displays if displays and all(d.get("board") for d in displays) else None

    def records(self):
        with open(self.record) as f:
            return [json.loads(l) for l in f if l.strip()]

    @harness.posix_only
    def test_the_reader_lets_go_of_the_port_while_the_display_is_flashed(self):
        sim = DisplaySim(link=os.path.join(self.tmp, "ttyVX")).start()
        self.addCleanup(sim.stop)
        reader = harness.start(["-port", sim.link, "-file", SAMPLE, "-interval", "200ms"], config_dir=self.cfg)
        self.addCleanup(stop, reader)
        self.panel(ZH_ESPTOOL_OPEN_PORT="1", ZH_ESPTOOL_PAUSE_MS="100")
        self.select()
        self.assertTrue(wait_until(self.listed_displays))
        self.tool("ok")

        r = call(self.url, "/api/flash", "POST")
        self.assertEqual(json.loads(r.body)["state"], "running")
        second = call(self.url, "/api/flash", "POST")
        if second.status != 409:
            # The first run was over already: the second one shows why (it fails the same way).
            over = wait_until(lambda: (lambda s: s if s["state"] != "running" else None)(
                json.loads(call(self.url, "/api/flash").body)), timeout=30)
            self.fail("the first run had ended before the second request: %r" % (over,))
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(self.cfg, "flash.lock"))))
        # Progress shows while esptool writes.
        seen = wait_until(lambda: (lambda s: s if 0 < s["pct"] < 100 else None)(json.loads(call(self.url, "/api/flash").body)),
                          timeout=30, step=0.05)
        self.assertTrue(seen, "no progress between 0 and 100 was seen")
        self.assertEqual(seen["step"], "Flashing on %s - do not unplug the display" % sim.link)
        state = wait_until(lambda: (lambda s: s if s["state"] != "running" else None)(
            json.loads(call(self.url, "/api/flash").body)), timeout=60, step=0.2)

        self.assertEqual((state["state"], state["pct"], state["msg"], state["step"]), ("done", 100, DONE, ""))
        self.assertEqual(state["log"][:3], ['Updating the 7" display on %s' % sim.link, "Flashing on " + sim.link,
                                            "esptool v5.6.0"])
        self.assertEqual(state["log"][-1], "Done.")
        self.assertFalse([l for l in state["log"] if l.startswith("Writing at")])
        rec = self.records()[-1]
        self.assertEqual(rec["lock"], sim.link)
        self.assertTrue(rec["port_opened"], "the reader still held the port")
        with open(os.path.join(self.cfg, "firmware", "selected.bin"), "rb") as f:
            self.assertEqual(rec["sha256"], hashlib.sha256(f.read()).hexdigest())
        self.assertFalse(os.path.exists(os.path.join(self.cfg, "flash.lock")))
        # With the lock gone the reader takes the display up again.
        mark = len(sim.lines())
        self.assertTrue(sim.wait_for(lambda ls: "#VQ" in ls[mark:], timeout=15))
        reader.kill()
        out, _ = reader.communicate(timeout=10)
        self.assertIn(sim.link + ": released for a firmware update", text(out))

    def test_forced_port_and_a_failing_tool(self):
        self.panel(VX_FLASHPORT="COM5")
        self.select()
        self.tool("fail")
        state = self.flash_until_over()
        self.assertEqual(state["state"], "error")
        self.assertEqual(state["msg"], "flashing failed (exit status 2). Unplug the display, hold BOOT while "
                                       "plugging it in, then try again.")
        self.assertEqual(state["pct"], 46)
        self.assertEqual(state["log"][-1], "ERROR: " + state["msg"])
        self.assertFalse(os.path.exists(os.path.join(self.cfg, "flash.lock")))

        self.tool("ok")
        state = self.flash_until_over()
        self.assertEqual((state["state"], state["msg"]), ("done", DONE))
        self.assertEqual(state["log"][0], "Updating the  on COM5")
        self.assertEqual([r["lock"] for r in self.records()], ["COM5", "COM5"])

    def test_nothing_selected(self):
        self.panel()
        state = self.flash_until_over()
        self.assertEqual((state["state"], state["msg"], state["log"]),
                         ("error", "no valid firmware file selected - choose one first",
                          ["ERROR: no valid firmware file selected - choose one first"]))


if __name__ == "__main__":
    unittest.main()
