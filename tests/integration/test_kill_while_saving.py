"""The service and the control panel killed outright (SIGKILL) at random moments while they
write their files: afterwards every file in the settings folder is whole. Temporaries may be
left behind by a kill; the files themselves are never empty or cut short, and the next start
of each program removes the temporaries it left that are more than a minute old."""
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
# The name of a temporary the writer makes beside its target.
TEMPORARY = re.compile(r"^.+\.[0-9a-f]{16}\.tmp$")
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

    def start_both(self):
        service = harness.start(["-port", self.sim.link, "-file", SAMPLE, "-interval", "100ms"],
                                config_dir=self.cfg)
        panel = harness.start(["-config", "-nobrowser", "-file", SAMPLE], config_dir=self.cfg)
        return service, panel

    def round(self, rng):
        service, panel = self.start_both()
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
        self.temporaries_go_at_the_next_start()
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

    def temporaries_go_at_the_next_start(self):
        # What the kills left, aged past the minute, and two more of our own: one as old, one
        # written just now (a write may be under way).
        for name, content in (("config.json.0123456789abcdef.tmp", '{"slots":['),
                              ("status.json.fedcba9876543210.tmp", "")):
            with open(os.path.join(self.cfg, name), "w") as f:
                f.write(content)
        old = time.time() - 120
        for name in os.listdir(self.cfg):
            if TEMPORARY.match(name):
                os.utime(os.path.join(self.cfg, name), (old, old))
        fresh = os.path.join(self.cfg, "boards.json.00112233445566ff.tmp")
        with open(fresh, "w") as f:
            f.write("{")
        service, panel = self.start_both()
        try:
            self.assertRegex(read_line(panel), r":\d+/$")
            # The service cleans up before its first heartbeat (it may then wait at its start
            # gate: the saves may have switched run at sign-in off).
            heartbeat = os.path.join(self.cfg, "agent.json")
            started = time.time()
            self.assertTrue(harness.wait_until(lambda: os.path.getmtime(heartbeat) >= started, timeout=30))
        finally:
            stop(service)
            stop(panel)
        self.assertEqual([n for n in os.listdir(self.cfg) if TEMPORARY.match(n)],
                         [os.path.basename(fresh)])
        os.remove(fresh)


if __name__ == "__main__":
    unittest.main()
