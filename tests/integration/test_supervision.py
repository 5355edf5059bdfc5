"""The whole background service looking after LibreHardwareMonitor, with the control panel beside
it: a program folder holding the program and the shipped LibreHardwareMonitor.zip, in which the
stand-in monitor (tests/tools/lhm_standin.cpp) plays the real one under its name, and nothing
answering on 127.0.0.1:8085 at the start. The service unpacks the monitor, writes its settings
file, starts it in its own folder, and the panel reports it; a monitor that runs without
answering is reported as starting and is not started again.

How long a silent monitor stays "starting" (90 seconds, then "noweb") and the restart of a killed
one a minute after the last attempt are decided on the program's clock, which a whole process
cannot be given: the unit tests of the monitor status and of the restart cover them on a test
clock. Here the observation is bounded: a few seconds of failing reads start nothing again."""
import json
import os
import shutil
import subprocess
import time
import zipfile

import harness
from harness import wait_until
from test_panel import call, start_panel

MONITOR = "LibreHardwareMonitor"
MISSING = ("LibreHardwareMonitor is missing and the copy that comes with Zentrova Helmsdeck is "
           "not there either: reinstall Zentrova Helmsdeck")
RESTARTING = "LibreHardwareMonitor is not answering: starting it again"


def ship(program_dir):
    """LibreHardwareMonitor.zip with the stand-in under the monitor's program name."""
    with zipfile.ZipFile(os.path.join(program_dir, MONITOR + ".zip"), "w", zipfile.ZIP_DEFLATED) as z:
        entry = zipfile.ZipInfo(MONITOR)
        entry.external_attr = 0o100755 << 16
        with open(os.path.join(harness.BUILD_DIR, "lhm_standin"), "rb") as f:
            z.writestr(entry, f.read())
        z.writestr("lib/readme.txt", "a file beside the program\n")


def processes_of(path):
    """Ids of the processes running the program file at `path`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath("/proc/%s/exe" % pid) == os.path.realpath(path):
                found.append(int(pid))
        except OSError:
            pass
    return found


@harness.posix_only
class Supervision(harness.TempDirCase):
    def setUp(self):
        super().setUp()
        self.enterContext(harness.port_turn(8085))
        self.program_dir = os.path.join(self.tmp, "program")
        os.makedirs(self.program_dir)
        # The program finds the shipped archive beside its own file, so it runs from a copy.
        self.exe = os.path.join(self.program_dir, "ZentrovaHelmsdeck")
        source = harness.program()[0]
        try:
            os.link(source, self.exe)
        except OSError:
            shutil.copy2(source, self.exe)
        self.cfg = os.path.join(self.tmp, "settings")
        self.starts = os.path.join(self.tmp, "starts.log")
        self.monitor = os.path.join(self.program_dir, MONITOR, MONITOR)
        self.addCleanup(self.end_monitor)
        self.assertFalse(self.answering(), "something answers on 8085 while this test holds its turn")

    def end_monitor(self):
        """Ends this test's monitor (by its file, never another test's) and waits for the port."""
        for pid in processes_of(self.monitor):
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        wait_until(lambda: not processes_of(self.monitor) and not self.answering(), timeout=10)

    def answering(self):
        import socket
        try:
            socket.create_connection(("127.0.0.1", 8085), timeout=0.5).close()
            return True
        except OSError:
            return False

    def env(self, **extra):
        return harness.base_env(self.cfg, ZH_LHM_STANDIN_LOG=self.starts, **extra)

    def start_service(self, **extra):
        """The service from the program folder, reading from LibreHardwareMonitor every 100 ms;
        its console goes to service.log."""
        log = open(os.path.join(self.tmp, "service.log"), "wb")
        self.addCleanup(log.close)
        proc = subprocess.Popen([self.exe, "-interval", "100ms"], stdout=log, stderr=subprocess.STDOUT,
                                env=self.env(**extra))
        self.addCleanup(harness.stop, proc)
        return proc

    def service_log(self):
        with open(os.path.join(self.tmp, "service.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def start_lines(self):
        try:
            with open(self.starts) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def panel_state(self, url):
        return json.loads(call(url, "/api/state").body)

    def agent(self):
        try:
            with open(os.path.join(self.cfg, "agent.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def panel(self):
        _, url = start_panel(self, self.cfg, env=self.env())
        return url

    def test_unpacks_and_starts_the_shipped_monitor_and_the_panel_reports_ok(self):
        ship(self.program_dir)
        self.start_service()
        url = self.panel()
        state = wait_until(lambda: (lambda s: s if s["lhmStatus"] == "ok" else None)(self.panel_state(url)),
                           timeout=30)
        self.assertTrue(state, (self.service_log(), self.start_lines(), processes_of(self.monitor)))
        self.assertEqual(state["lhm"], True)
        self.assertEqual(state["agent"]["lhmErr"], "")
        self.assertEqual([s["name"] for s in state["sensors"]], ["CPU Package"], state["sensors"])
        # Unpacked beside the program with its settings file, started once in its own folder.
        folder = os.path.join(self.program_dir, MONITOR)
        self.assertTrue(os.access(self.monitor, os.X_OK))
        self.assertTrue(os.path.isfile(os.path.join(folder, "lib", "readme.txt")))
        self.assertEqual(os.path.getsize(os.path.join(folder, MONITOR + ".config")), 296)
        self.assertEqual(self.start_lines(), [folder])
        self.assertEqual(len(processes_of(self.monitor)), 1)

    def test_a_monitor_that_does_not_answer_is_starting_and_is_not_started_again(self):
        ship(self.program_dir)
        # The panel first: the start request it writes is older than the service, which then
        # never takes it for a user's request to start the monitor again.
        url = self.panel()
        service = self.start_service(ZH_LHM_STANDIN_SILENT="1")
        self.assertTrue(wait_until(lambda: processes_of(self.monitor), timeout=30), self.service_log())
        # The first read fails: the service's one restart attempt of the minute finds the
        # monitor running and starts nothing.
        self.assertTrue(wait_until(lambda: RESTARTING in self.service_log(), timeout=30), self.service_log())
        self.assertEqual(self.panel_state(url)["lhmStatus"], "starting")

        # Killed, it is not started again within the minute, while the reads go on failing.
        self.end_monitor()
        status = os.path.join(self.cfg, "status.json")
        # status.json is rewritten when it changes and at least every 5 s while the loop runs.
        ticks = set()
        deadline = time.monotonic() + 6
        while time.monotonic() < deadline:
            ticks.add(os.path.getmtime(status))
            time.sleep(0.05)
        self.assertGreater(len(ticks), 1, "the service's loop went on reading")
        self.assertIsNone(service.poll())
        self.assertEqual(processes_of(self.monitor), [])
        self.assertEqual(len(self.start_lines()), 1)
        self.assertEqual(self.service_log().count(RESTARTING), 1, self.service_log())

    def test_without_monitor_or_archive_the_service_asks_for_a_reinstall(self):
        self.start_service()
        self.assertTrue(wait_until(lambda: self.agent().get("lhmErr") == MISSING, timeout=30),
                        (self.agent(), self.service_log()))
        self.assertFalse(os.path.exists(os.path.join(self.program_dir, MONITOR)))
        self.assertEqual(self.start_lines(), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
