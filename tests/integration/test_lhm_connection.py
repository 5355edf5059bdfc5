"""The background service's connection to LibreHardwareMonitor: one connection carries tick
after tick while the monitor keeps it open, and a new one is made whenever the monitor closes it
or goes away."""
import os

import harness
from harness import wait_until
from lhm_server import LhmServer

SAMPLE = os.path.join(os.path.dirname(harness.HERE), "..", "samples", "sensors.json")


class LhmConnection(harness.TempDirCase):
    def setUp(self):
        super().setUp()
        self.cfg = os.path.join(self.tmp, "settings")
        os.makedirs(self.cfg)
        with open(SAMPLE, "rb") as f:
            self.document = f.read()

    def lhm(self, port=0):
        server = LhmServer(self.document, port=port)
        server.set_keep_alive(True)
        server.start()
        self.addCleanup(server.stop)
        return server

    def service(self, url):
        proc = harness.start(["-lhm", url, "-interval", "100ms"], config_dir=self.cfg)
        self.addCleanup(harness.stop, proc)
        return proc

    def wait_requests(self, lhm, count):
        self.assertTrue(wait_until(lambda: lhm.data_requests >= count, timeout=30),
                        "only %d requests" % lhm.data_requests)

    def test_one_connection_while_the_monitor_keeps_it_and_a_new_one_when_it_does_not(self):
        lhm = self.lhm()
        self.service(lhm.url)
        self.wait_requests(lhm, 10)
        self.assertEqual(lhm.connections, 1)

        # A monitor that closes after every answer still gets asked every tick.
        lhm.set_keep_alive(False)
        connections = lhm.connections
        self.wait_requests(lhm, lhm.data_requests + 5)
        self.assertGreaterEqual(lhm.connections, connections + 4)

        lhm.set_keep_alive(True)
        self.wait_requests(lhm, lhm.data_requests + 3)
        settled = lhm.connections
        self.wait_requests(lhm, lhm.data_requests + 10)
        self.assertEqual(lhm.connections, settled)

    def test_a_restarted_monitor_is_reached_on_a_new_connection(self):
        first = self.lhm()
        self.service(first.url)
        self.wait_requests(first, 3)
        port = first.port
        first.stop()
        second = self.lhm(port=port)
        self.wait_requests(second, 5)
        self.assertEqual(second.connections, 1)
