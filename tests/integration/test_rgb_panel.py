"""The control panel's lighting routes against the OpenRGB stand-in on 127.0.0.1:6742 (the
address the program always uses): the lighting state and its light form, manual previews, the
sync configuration, and an independent OpenRGB client (the openrgb-sdk package) listing the same
controllers from the stand-in as the panel does."""
import http.client
import json
import os
import re
import shutil
import subprocess
import threading
import unittest

import harness
from harness import read_line, stop
from harness import text
from openrgb_server import OpenRGBServer, controller_from_dict, default_port_claim, fixture_controllers

REPO = os.path.dirname(os.path.dirname(harness.HERE))
SDK_CHECK = os.path.join(harness.TOOLS, "openrgb_sdk_check.mjs")
SDK_PACKAGE = os.path.join(REPO, "node_modules", "openrgb-sdk", "package.json")
UNREACHABLE_STATE = "OpenRGB server not reachable on 127.0.0.1:6742. Start OpenRGB with its SDK server enabled."
UNREACHABLE = "OpenRGB server not reachable on 127.0.0.1:6742: start OpenRGB with its SDK server enabled"
SYNC_ON = "Thermavix Sync is on: the PC lighting follows the display. Turn sync off to set it by hand."

LAB_STRIP = controller_from_dict({
    "name": "Lab Strip", "type": 4, "vendor": "Zentrova Lab", "active_mode": 0,
    "modes": [
        {"name": "Direct", "flags": 32, "color_mode": 1},
        {"name": "Breathing", "value": 2, "flags": 83, "speed_min": 10, "speed_max": 30,
         "brightness_min": 0, "brightness_max": 255, "colors_min": 1, "colors_max": 2,
         "direction": 1, "color_mode": 2, "colors": [255]},
    ],
    "zones": [{"name": "Strip", "type": 1, "leds_min": 1, "leds_max": 60, "leds_count": 4}],
    "leds": [["LED 1", 0], ["LED 2", 1], ["LED 3", 2], ["LED 4", 3]],
    "colors": [0, 0, 0, 0],
    "led_alt_names": ["Top", "Right", "Bottom", "Left"],
    "flags": 2,
})


def controllers():
    return fixture_controllers() + [LAB_STRIP]


class PanelLighting(harness.TempDirCase):
    def setUp(self):
        super().setUp()
        claim = default_port_claim()
        self.port = claim.__enter__()
        self.addCleanup(claim.__exit__, None, None, None)
        self.cfg = os.path.join(self.tmp, "settings")
        os.makedirs(self.cfg)
        proc = harness.start(["-config", "-nobrowser"], config_dir=self.cfg)
        self.addCleanup(stop, proc)
        m = re.fullmatch(r"Zentrova Helmsdeck at http://127\.0\.0\.1:(\d+)/", read_line(proc))
        if not m:
            stop(proc)
            self.fail("the panel did not start: %r" % text(proc.stderr.read()))
        self.panel_port = int(m.group(1))

    def stand_in(self, **kw):
        server = OpenRGBServer(controllers=controllers(), port=self.port, **kw).start()
        self.addCleanup(server.stop)
        return server

    def call(self, path, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.panel_port, timeout=60)
        try:
            if body is None:
                conn.request("GET", path)
            else:
                conn.request("POST", path, body=body if isinstance(body, bytes) else json.dumps(body).encode(),
                             headers={"Content-Type": "application/json"})
            resp = conn.getresponse()
            return resp.status, resp.read()
        finally:
            conn.close()

    def get_json(self, path, body=None):
        status, raw = self.call(path, body)
        self.assertEqual(status, 200, raw)
        self.assertTrue(raw.endswith(b"\n"))
        return json.loads(raw)

    def test_the_light_state_never_touches_openrgb(self):
        server = self.stand_in()
        st = self.get_json("/api/rgb?lite=1")
        self.assertEqual((st["server"], st["devices"]), (False, []))
        self.assertNotIn("error", st)
        self.assertEqual(st["display"], {"connected": False})
        self.assertEqual(st["displays"], [])
        self.assertEqual(st["sync"], {"cfg": {"enabled": False, "off": {}, "master": ""},
                                      "status": {"text": "", "time": 0}})
        self.assertEqual(st["openrgb"]["install"], {"state": "idle", "msg": ""})
        self.assertEqual(server.connections, 0)

        st = self.get_json("/api/rgb")
        self.assertTrue(st["server"])
        self.assertEqual([d["name"] for d in st["devices"]], ["Full 104 key ", "Thermaltake Riing", "Lab Strip"])
        self.assertEqual(server.connections, 1)
        client = [e for e in server.events if e["event"] == "client"]
        self.assertEqual(client[0]["name"], "Zentrova Helmsdeck")

    def test_without_openrgb(self):
        st = self.get_json("/api/rgb")
        self.assertEqual((st["server"], st["devices"], st["error"]), (False, [], UNREACHABLE_STATE))
        reply = self.get_json("/api/rgb/preview", {"mode": "Static", "colors": ["#ff0000"]})
        self.assertEqual(reply, {"ok": False, "error": UNREACHABLE})

    def test_preview_and_sync_configuration(self):
        server = self.stand_in()
        self.assertEqual(self.call("/api/rgb/sync", b"nope"), (400, b"bad request\n"))
        self.assertEqual(self.call("/api/rgb/preview", {"colors": ["#ff0000"]}), (400, b"bad request\n"))

        self.assertEqual(self.get_json("/api/rgb/sync", {"enabled": True}), {"ok": True})
        with open(os.path.join(self.cfg, "rgbsync.json")) as f:
            self.assertEqual(f.read(), '{\n  "enabled": true,\n  "off": {},\n  "master": ""\n}')
        reply = self.get_json("/api/rgb/preview", {"device": "Thermaltake Riing", "mode": "Static", "colors": ["#ff0000"]})
        self.assertEqual(reply, {"ok": False, "error": SYNC_ON})
        self.assertEqual(server.connections, 0)

        self.get_json("/api/rgb/sync", {"enabled": False, "off": {"Lab Strip": True}, "master": ""})
        reply = self.get_json("/api/rgb/preview", {"devices": ["Thermaltake Riing", "Lab Strip"], "mode": "Static",
                                                   "colors": ["#00ff80"], "speed": 50, "brightness": 100})
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(reply["message"], 'applied to 1 device(s) [Thermaltake Riing: "Static", accepted with '
                                           'layout {vendor:true value:true brightness:true} after 1 attempt(s)]')
        index, mode = server.held_mode(1)
        self.assertEqual((index, mode.name, mode.colors, mode.color_mode), (1, "Static", [0x80FF00], 2))

    @unittest.skipUnless(shutil.which("node") and os.path.exists(SDK_PACKAGE), "node and openrgb-sdk are needed")
    def test_an_independent_client_lists_the_same_controllers(self):
        for version in (0, 1, 3, 4, 5):
            with self.subTest(version=version):
                server = OpenRGBServer(controllers=controllers(), port=self.port, version=version).start()
                try:
                    out = subprocess.run(["node", SDK_CHECK, str(self.port)], capture_output=True, timeout=60)
                    self.assertEqual(out.returncode, 0, out.stderr)
                    sdk = json.loads(out.stdout)
                    ours = self.get_json("/api/rgb")
                finally:
                    server.stop()
                self.assertEqual(sdk["protocol"], version)
                want = [(c.name, [m.name for m in c.modes], len(c.leds)) for c in controllers()]
                self.assertEqual([(d["name"], d["modes"], d["leds"]) for d in sdk["devices"]], want)
                self.assertEqual([d["vendor"] for d in sdk["devices"]],
                                 [c.vendor if version >= 1 else None for c in controllers()])
                self.assertTrue(ours["server"], ours)
                self.assertEqual([(d["name"], [m["name"] for m in d["modes"]]) for d in ours["devices"]],
                                 [(name, modes) for name, modes, _ in want])
                # An LED colour can be set where the LED count is known: the keyboard and the strip.
                per_led = [d["modes"][0]["perLed"] for d in ours["devices"]]
                self.assertEqual(per_led, [True, False, True])


if __name__ == "__main__":
    unittest.main()
