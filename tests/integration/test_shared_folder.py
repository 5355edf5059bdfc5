"""The settings folder is writable by every account on the PC, and the background service runs
with the highest rights. Another account may plant links in the folder; the service must never
write through them. The real service runs against the LibreHardwareMonitor stand-in (fan
headers) and a simulated display with lighting sync, so it writes every file it owns."""
import json
import os
import unittest

import harness
from harness import ON_WINDOWS, wait_until
from display_sim import DisplaySim
from lhm_server import LhmServer
from test_fans_control import CPU_FAN, document, fixed

# Every file the background service writes into the settings folder. (Chart history files join
# this list when the service writes them.)
SERVICE_FILES = ["status.json", "agent.json", "fanstatus.json", "rgbsync_status.json"]
PRECIOUS = b"a file of another account, which must stay as it is\n"


class PlantedLinks(harness.TempDirCase):
    def setUp(self):
        super().setUp()
        self.cfg = os.path.join(self.tmp, "settings")
        os.makedirs(self.cfg)
        self.victim = os.path.join(self.tmp, "victim.txt")
        with open(self.victim, "wb") as f:
            f.write(PRECIOUS)
        lhm = LhmServer(document()).start()
        self.addCleanup(lhm.stop)
        with open(os.path.join(self.cfg, "fans.json"), "w") as f:
            json.dump({"headers": {CPU_FAN: fixed(40)}}, f)
        with open(os.path.join(self.cfg, "rgbsync.json"), "w") as f:
            json.dump({"enabled": True}, f)
        self.sim = DisplaySim(link=os.path.join(self.tmp, "tty0")).start()
        self.addCleanup(self.sim.stop)
        proc = harness.start(["-port", harness.hostpath(self.sim.link), "-lhm", lhm.url,
                              "-interval", "100ms"], config_dir=self.cfg)
        self.addCleanup(harness.stop, proc)

    def plant(self, name):
        path = os.path.join(self.cfg, name)
        tmp = path + ".planted"
        os.symlink(self.victim, tmp)
        os.replace(tmp, path)

    def file(self, name):
        return os.path.join(self.cfg, name)

    def parses(self, name):
        try:
            with open(self.file(name), encoding="utf-8") as f:
                json.load(f)
            return not os.path.islink(self.file(name))
        except (OSError, ValueError):
            return False

    def ticks(self, count):
        """Waits until the display got `count` more value lines: that many ticks of the loop."""
        seen = len([l for l in self.sim.lines() if l.startswith("#SV,")])
        self.assertTrue(self.sim.wait_for(
            lambda ls: len([l for l in ls if l.startswith("#SV,")]) >= seen + count, timeout=30))

    @unittest.skipIf(ON_WINDOWS, "links are planted with POSIX calls")
    def test_links_at_the_files_and_at_fixed_temporary_names_are_never_written_through(self):
        # Links where a fixed temporary name would be: the files still get written, beside them.
        for name in SERVICE_FILES:
            self.plant(name + ".tmp")
        for name in SERVICE_FILES:
            self.assertTrue(wait_until(lambda: self.parses(name), timeout=30), name)
        # Links at the files themselves: the service goes on (more than one heartbeat period)
        # but writes none of them.
        for name in SERVICE_FILES:
            self.plant(name)
        self.ticks(40)
        with open(self.victim, "rb") as f:
            self.assertEqual(f.read(), PRECIOUS)
        for name in SERVICE_FILES:
            self.assertTrue(os.path.islink(self.file(name)), name)
            self.assertTrue(os.path.islink(self.file(name + ".tmp")), name)
        leftovers = [n for n in os.listdir(self.cfg) if n.endswith(".tmp") and n[:-4] not in SERVICE_FILES]
        self.assertEqual(leftovers, [])


if __name__ == "__main__":
    unittest.main()
