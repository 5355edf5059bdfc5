"""setup-helper under Wine with Wine's own tools answering: the task document it writes is one
that a real Task Scheduler reads (Wine's keeps the description and the settings, not the
command), the post-install registers "Zentrova Helmsdeck\\Reader" without falling back to the
simple form, and the pre-uninstall removes it again."""
import os
import re
import shutil
import subprocess
import unittest
import zipfile

import harness
from harness import ON_WINDOWS, TempDirCase, hostpath

windows_only = unittest.skipUnless(ON_WINDOWS, "checks the Windows build under Wine")
TASK_FILE = os.path.join(harness.BUILD_DIR, "wineprefix", "drive_c", "windows", "system32", "tasks",
                         "Zentrova Helmsdeck", "Reader")
DESCRIPTION = ("<Description>Zentrova Helmsdeck background service: sends PC sensor data to the Thermavix "
               "display and starts LibreHardwareMonitor and OpenRGB.</Description>")


@windows_only
class RealTaskSchedulerTest(TempDirCase):
    @classmethod
    def setUpClass(cls):
        # Wine starts its task scheduler service on first use, and the service keeps the output
        # of the program that caused the start open for as long as it runs: it is started here,
        # away from the output of the helper, whose end the test waits for.
        subprocess.run([harness.WINE, "schtasks", "/query"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)

    def setUp(self):
        super().setUp()
        self.pf = os.path.join(self.tmp, "pf")
        self.pd = os.path.join(self.tmp, "pd")
        self.install = os.path.join(self.pf, "Zentrova Helmsdeck")
        os.makedirs(self.install)
        shutil.copy(os.path.join(harness.BUILD_DIR, "ZentrovaHelmsdeckBackground.exe"), self.install)
        with zipfile.ZipFile(os.path.join(self.install, "LibreHardwareMonitor.zip"), "w") as z:
            z.writestr("LibreHardwareMonitor.exe", b"program")

    def helper(self, *args):
        env = harness.base_env(None, ProgramW6432=hostpath(self.pf), ProgramFiles=hostpath(self.pf),
                               ProgramData=hostpath(self.pd))
        r = harness.run(list(args), env=env, name="setup-helper")
        self.assertEqual(r.returncode, 0)

    def log(self):
        with open(os.path.join(self.pd, "Zentrova Helmsdeck", "install.log"), encoding="utf-8") as f:
            return [re.sub(r"^\d\d:\d\d:\d\d ", "", line) for line in f.read().splitlines()]

    def test_task_registered_from_the_document_and_removed(self):
        self.helper("-postinstall", "-dir", hostpath(self.install))
        log = self.log()
        self.assertEqual(log[1], "LibreHardwareMonitor unpacked from the installer")
        self.assertFalse([line for line in log if "background task" in line or "task failed" in line], log)
        self.assertEqual(log[-1], "post-install done")
        with open(TASK_FILE, "rb") as f:
            task = f.read().decode("utf-8-sig")
        self.assertIn(DESCRIPTION, task)
        for setting in ("<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
                        "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>", "<Priority>5</Priority>"):
            self.assertIn(setting, task)

        self.helper("-preuninstall", "-dir", hostpath(self.install))
        self.assertEqual(self.log()[-1], "pre-uninstall done")
        self.assertFalse(os.path.exists(TASK_FILE))


if __name__ == "__main__":
    unittest.main()
