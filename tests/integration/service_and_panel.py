"""A background service feeding simulated displays beside a control panel, both real processes
on one settings folder: what the chart and picture tests share."""
import json
import os

import harness
from display_sim import DisplaySim
from harness import wait_until
from test_panel import call, start_panel

SAMPLE = os.path.join(os.path.dirname(harness.HERE), "..", "samples", "sensors.json")


def prefixed(lines, prefix):
    return [l for l in lines if l.startswith(prefix)]


class ServiceAndPanel(harness.TempDirCase):
    def setUp(self):
        super().setUp()
        self.cfg = os.path.join(self.tmp, "settings")
        os.makedirs(self.cfg)
        self.url = None

    def file(self, name):
        return os.path.join(self.cfg, name)

    def sim(self, name="tty0", **kw):
        sim = DisplaySim(link=os.path.join(self.tmp, name), **kw).start()
        self.addCleanup(sim.stop)
        return sim

    def service(self, sim, interval="200ms"):
        """The background service feeding `sim`; returns the display's id."""
        proc = harness.start(["-port", sim.link, "-file", SAMPLE, "-interval", interval],
                             config_dir=self.cfg)
        self.addCleanup(harness.stop, proc)
        return "PORT-" + sim.link

    def panel(self):
        _, self.url = start_panel(self, self.cfg, ["-file", SAMPLE])

    def get(self, path):
        return call(self.url, path)

    def post(self, path, body=b""):
        return call(self.url, path, method="POST", body=body)

    def status(self):
        try:
            with open(self.file("status.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def display_status(self, display_id):
        for d in (self.status() or {}).get("displays", []):
            if d["id"] == display_id:
                return d
        return None

    def wait_ready(self, display_id, timeout=20):
        """Waits until the service has the display in status.json with its board known."""
        self.assertTrue(wait_until(lambda: (self.display_status(display_id) or {}).get("board"),
                                   timeout=timeout), self.status())
