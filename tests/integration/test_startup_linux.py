"""Run at startup on Linux: the control panel's switch and -startup drive the service unit
through systemctl and keep the panel's autostart entry, with the recording systemctl stand-in
first on PATH (tests/tools/fake-linux-tools) answering as a machine started by systemd, and the
user's autostart folder in a temporary XDG_CONFIG_HOME. Without systemd only the switch file
changes."""
import json
import os
import shutil
import subprocess
import sys

import harness
from harness import posix_only, read_line, text
from test_panel import FIXTURE, call, start_panel

sys.path.insert(0, os.path.join(harness.TOOLS, "fake-windows-tools"))
import record_tool  # noqa: E402

UNIT = "zentrova-helmsdeck.service"
ENABLE = ("systemctl", ["enable", "--now", UNIT])
DISABLE = ("systemctl", ["disable", "--now", UNIT])


class SystemdCase(harness.TempDirCase):
    def setUp(self):
        super().setUp()
        self.cfg = os.path.join(self.tmp, "settings")
        self.log = os.path.join(self.tmp, "tools.log")
        self.entry = os.path.join(harness.user_config_dir(self.cfg), "autostart",
                                  "zentrova-helmsdeck.desktop")

    def env(self, systemd="running", **extra):
        return harness.base_env(self.cfg, ZH_FAKE_TOOLS_LOG=self.log, ZH_FAKE_SYSTEMD=systemd, **extra)

    def unit_state(self, kind, on):
        """Sets what the stand-in answers for the unit: enabled (as the package leaves it) or
        active."""
        with open(self.log + "." + kind, "w") as f:
            f.write(UNIT + "\n" if on else "")

    def runs(self):
        """The systemctl runs since the last call, but for the questions whether systemd runs
        and knows the unit."""
        runs = record_tool.read_log(self.log)
        if os.path.exists(self.log):
            os.remove(self.log)
        return [(tool, args) for tool, args in runs if args[0] not in ("is-system-running", "is-enabled")]

    def switch_file(self):
        path = os.path.join(self.cfg, "startup.json")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return json.load(f)


@posix_only
class PanelSwitch(SystemdCase):
    def panel(self, **env):
        proc, url = start_panel(self, self.cfg, ["-file", FIXTURE], env=self.env(**env))
        return proc, url

    def switch(self, url, on):
        r = call(url, "/api/startup", method="POST", body=json.dumps({"on": on}).encode())
        return json.loads(r.body)

    def shown(self, url):
        return json.loads(call(url, "/api/startup").body)

    def test_switch_drives_the_unit_and_the_autostart_entry(self):
        self.unit_state("enabled", True)
        _, url = self.panel()
        self.assertEqual(self.shown(url), {"ok": True, "on": True})
        self.assertEqual(self.runs(), [])

        self.assertEqual(self.switch(url, False), {"ok": True, "on": False})
        self.assertEqual(self.runs(), [DISABLE])
        self.assertEqual(self.switch_file(), {"on": False})
        self.assertFalse(os.path.lexists(self.entry))

        self.assertEqual(self.switch(url, True), {"ok": True, "on": True})
        self.assertEqual(self.runs(), [ENABLE])
        self.assertEqual(self.switch_file(), {"on": True})
        # At sign-in the control panel starts in its sign-in mode on the same settings folder.
        program = os.path.realpath(os.path.join(harness.BUILD_DIR, "ZentrovaHelmsdeck"))
        with open(self.entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertIn("Exec=env THERMAVIX_CONFIG_DIR=%s %s -tray" % (self.cfg, program), lines)
        if shutil.which("desktop-file-validate"):
            v = subprocess.run(["desktop-file-validate", self.entry], capture_output=True, text=True)
            self.assertEqual((v.returncode, v.stdout), (0, ""))

        # Switched off by other means (systemctl disable by hand), the service shows as off.
        self.unit_state("enabled", False)
        self.assertEqual(self.shown(url), {"ok": True, "on": False})

    def test_a_refused_switch_changes_nothing(self):
        self.unit_state("enabled", True)
        refused = "Failed to disable unit: Access denied"
        _, url = self.panel(ZH_FAKE_SYSTEMCTL_REFUSE=refused)
        self.assertEqual(self.switch(url, False),
                         {"ok": False, "error": 'cannot switch off "%s": %s' % (UNIT, refused)})
        self.assertEqual(self.runs(), [DISABLE])
        self.assertIsNone(self.switch_file())
        self.assertEqual(self.shown(url), {"ok": True, "on": True})

    def test_without_systemd_or_its_unit_only_the_switch_file_changes_and_the_log_says_why(self):
        for systemd, units, why in [
            ("offline", None, r"systemd does not run on this system \(systemctl is-system-running: offline\)"),
            # Run from where it was built, the program has no unit.
            ("running", "", r'systemd does not know the service: cannot tell whether "%s" starts with '
                            r"the system: Failed to get unit file state for %s: No such file or directory"
                            % (UNIT, UNIT)),
        ]:
            with self.subTest(systemd=systemd):
                shutil.rmtree(self.cfg, ignore_errors=True)
                os.makedirs(os.path.dirname(self.entry), exist_ok=True)
                with open(self.entry, "w") as f:
                    f.write("[Desktop Entry]\n")
                proc, url = self.panel(systemd=systemd, ZH_FAKE_SYSTEMCTL_UNITS=units)
                self.assertEqual(self.switch(url, False), {"ok": True, "on": False})
                self.assertEqual(self.runs(), [])
                self.assertEqual(self.switch_file(), {"on": False})
                # An entry left from a time with systemd starts nothing now.
                self.assertFalse(os.path.lexists(self.entry))
                self.assertRegex(read_line(proc, timeout=20),
                                 r"^\d\d:\d\d:\d\d run at startup: %s; only the service's start gate "
                                 r"follows the switch$" % why)


@posix_only
class StartupOption(SystemdCase):
    def startup(self, **env):
        r = harness.run(["-startup"], env=self.env(**env))
        self.assertEqual(r.returncode, 0, text(r.stderr))
        self.assertTrue(os.path.isfile(os.path.join(self.cfg, "start.request")))
        return text(r.stdout), self.runs()

    def test_startup_starts_the_unit_unless_it_runs(self):
        active = ("systemctl", ["is-active", "--quiet", UNIT])
        start = ("systemctl", ["start", UNIT])
        self.assertEqual(self.startup(), ("", [active, start]))
        self.unit_state("active", True)
        self.assertEqual(self.startup(), ("", [active]))
        self.unit_state("active", False)
        self.assertEqual(self.startup(ZH_FAKE_SYSTEMCTL_REFUSE="Access denied"),
                         ('the background service was not started: cannot start "%s": Access denied\n'
                          % UNIT, [active, start]))


if __name__ == "__main__":
    import unittest
    unittest.main()
