"""The service and the control panel killed outright (SIGKILL) at random moments while they
write their files: afterwards every file in the settings folder is whole. Temporaries may be
left behind by a kill; the files themselves are never empty or cut short."""
import http.client
import json
import os
import random
import re
import signal
import threading
import time
import unittest

import harness
from harness import read_line, stop
from display_sim import DisplaySim

SAMPLE = os.path.join(os.path.dirname(harness.HERE), "..", "samples", "sensors.json")
RFC3339 = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{9}([+-]\d\d:\d\d|Z)$")

# What the page sends while the user changes things.
SAVES = [
    ("/api/config", {"slots": [{"enabled": True, "label": "CPU", "sensor": "auto:CPU"}] * 9}),
    ("/api/config?dev=SN-1", {"slots": [{"enabled": True, "label": "GPU"}]}),
    ("/api/board", {"id": "SN-1", "board": "SC01"}),
    ("/api/startup", {"on": False}),
    ("/api/startup", {"on": True}),
    ("/api/fans", {"id": "/lpc/x/control/0", "mode": "fixed", "pct": 40}),
    ("/api/rgb/sync", {"enabled": True, "off": {}, "master": ""}),
]


@harness.posix_only
class KilledWhileSaving(harness.TempDirCase):
    def setUp(self):
        super().setUp()
        self.cfg = os.path.join(self.tmp, "settings")
        os.makedirs(self.cfg)
        self.sim = DisplaySim(link=os.path.join(self.tmp, "tty0")).start()
        self.addCleanup(self.sim.stop)

    def saver(self, port, until):
        rng = random.Random(port)
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        try:
            while not until.is_set():
                path, body = rng.choice(SAVES)
                conn.request("POST", path, body=json.dumps(body))
                conn.getresponse().read()
        except (OSError, http.client.HTTPException):
            pass  # the panel was killed
        finally:
            conn.close()

    def round(self, rng):
        service = harness.start(["-port", self.sim.link, "-file", SAMPLE, "-interval", "100ms"],
                                config_dir=self.cfg)
        panel = harness.start(["-config", "-nobrowser", "-file", SAMPLE], config_dir=self.cfg)
        try:
            port = int(re.search(r":(\d+)/$", read_line(panel)).group(1))
            until = threading.Event()
            savers = [threading.Thread(target=self.saver, args=(port, until)) for _ in range(4)]
            for t in savers:
                t.start()
            time.sleep(rng.uniform(0.2, 1.0))
            for p in rng.sample([service, panel], 2):
                p.send_signal(signal.SIGKILL)
                time.sleep(rng.uniform(0, 0.05))
            until.set()
            for t in savers:
                t.join(10)
        finally:
            stop(service)
            stop(panel)

    def test_every_file_is_whole_after_kills(self):
        rng = random.Random(12)
        for _ in range(12):
            self.round(rng)
        names = sorted(n for n in os.listdir(self.cfg) if not n.endswith(".tmp"))
        for written in ("status.json", "agent.json", "config.json", "config-SN-1.json", "boards.json",
                        "startup.json", "fans.json", "rgbsync.json"):
            self.assertIn(written, names)
        for name in names:
            with self.subTest(name), open(os.path.join(self.cfg, name), encoding="utf-8") as f:
                content = f.read()
                if name.endswith(".json"):
                    json.loads(content)
                elif name.endswith(".txt"):
                    # Chart and PC history: a "#meta " line with its JSON, then whole rows.
                    head, _, rows = content.partition("\n")
                    self.assertTrue(head.startswith("#meta "), head)
                    json.loads(head[len("#meta "):])
                    self.assertTrue(content.endswith("\n"))
                    for row in rows.splitlines():
                        self.assertRegex(row, r"^-?\d+(,[-\d.]*)*$")
                else:
                    self.assertRegex(content, RFC3339)


if __name__ == "__main__":
    unittest.main()
