"""Lighting sync in the background service: a simulated display reports its LED settings, the
service mirrors them on the OpenRGB stand-in (on 127.0.0.1:6742, the address the program always
uses) and writes what it did to rgbsync_status.json."""
import json
import os
import time
import unittest

import harness
from harness import wait_until
from display_sim import DisplaySim
from openrgb_server import OpenRGBServer, default_port_claim, fixture_controllers

SAMPLE = os.path.join(os.path.dirname(harness.HERE), "..", "samples", "sensors.json")
TEMPERATURE = ("The display is on its Temperature pattern, which it runs itself. "
               "The PC lighting is left as it is.")
UNMIRRORABLE = "The display's pattern is not one Helmsdeck can mirror."
RED = 0x0000FF  # red in the lowest byte


@harness.posix_only
class SyncFollowsTheDisplay(harness.TempDirCase):
    def setUp(self):
        super().setUp()
        claim = default_port_claim()
        self.port = claim.__enter__()
        self.addCleanup(claim.__exit__, None, None, None)
        self.cfg = os.path.join(self.tmp, "settings")
        os.makedirs(self.cfg)
        self.server = OpenRGBServer(controllers=fixture_controllers(), port=self.port).start()
        self.addCleanup(self.server.stop)

    def configure(self, **cfg):
        with open(os.path.join(self.cfg, "rgbsync.json"), "w") as f:
            json.dump(cfg, f)

    def status(self):
        try:
            with open(os.path.join(self.cfg, "rgbsync_status.json")) as f:
                return json.load(f)["text"]
        except (OSError, ValueError, KeyError):
            return ""

    def start(self, **sim_options):
        sim = DisplaySim(link=os.path.join(self.tmp, "tty0"), **sim_options).start()
        self.addCleanup(sim.stop)
        proc = harness.start(["-port", sim.link, "-file", SAMPLE, "-interval", "200ms"], config_dir=self.cfg)
        self.addCleanup(harness.kill, proc)
        return sim

    def wait_status(self, prefix):
        self.assertTrue(wait_until(lambda: self.status().startswith(prefix)), self.status())
        return self.status()

    def test_the_display_effect_is_mirrored_and_reported(self):
        self.configure(enabled=True)
        sim = self.start(settings={"eff": "0", "col": "FF0000", "bri": "80"})
        name = '7" display on ' + sim.link
        st = self.wait_status("Following the %s: solid #ff0000 (applied to 2 device(s) [" % name)
        self.assertIn('[Full 104 key : "Direct", accepted with layout {vendor:true value:true brightness:true} '
                      'after 1 attempt(s)]', st)
        self.assertTrue(st.endswith('[Thermaltake Riing: "Static", accepted with layout '
                                    '{vendor:true value:true brightness:true} after 1 attempt(s)])'), st)
        index, mode = self.server.held_mode(1)
        self.assertEqual((index, mode.name, mode.colors, mode.color_mode), (1, "Static", [RED], 2))
        leds = [e for e in self.server.events if e["event"] == "leds"]
        self.assertEqual(leds[-1]["colors"], [RED] * 152)

        sim.send_led_event({"eff": "4", "col": "FF0000"})
        self.wait_status(TEMPERATURE)
        sim.send_led_event({"eff": "9"})
        self.wait_status(UNMIRRORABLE)
        sim.send_led_event({"eff": "2", "col": "00ff00"})
        self.wait_status("Following the %s: fade #00ff00 (applied to 2 device(s)" % name)
        index, mode = self.server.held_mode(1)
        self.assertEqual((mode.name, mode.colors), ("Static", [0x00FF00]))  # the Riing has no Breathing

    def test_a_chosen_master_that_is_not_connected(self):
        self.configure(enabled=True, off={"Full 104 key ": True}, master="SN-ELSEWHERE")
        sim = self.start(settings={"eff": "3"})
        # The Riing's "Wave" is a per-LED mode, and its LED count is unknown: "Static" follows.
        st = self.wait_status('Following the 7" display on %s: rainbow (the chosen master is not connected; '
                              'following the 7" display on %s) (applied to 1 device(s) [Thermaltake Riing: "Static"'
                              % (sim.link, sim.link))
        self.assertTrue(st.endswith(")"), st)
        modes = [e for e in self.server.events if e["event"] == "mode"]
        self.assertEqual({e["dev"] for e in modes}, {1})  # the keyboard is left out

    def test_waiting_for_a_display_with_led_sync(self):
        self.configure(enabled=True)
        self.start(lsync="0")
        self.wait_status("Waiting for a Thermavix display with LED sync (firmware 1.0.5 or later).")
        self.assertEqual(self.server.connections, 0)


if __name__ == "__main__":
    unittest.main()
