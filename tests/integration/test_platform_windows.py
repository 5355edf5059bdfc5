"""The Windows program under Wine behaves as the Linux one where both should agree (the sensor
dump of real documents), and finds and creates its settings folder the Windows way (ProgramData,
else the user's AppData, else the working folder)."""
import os
import shutil
import subprocess
import unittest

import harness
from harness import ON_WINDOWS, TempDirCase, hostpath, text
from test_platform import hidden

windows_only = unittest.skipUnless(ON_WINDOWS, "checks the Windows build under Wine")
LINUX_BUILD = os.environ.get("ZH_LINUX_BUILD_DIR",
                             os.path.join(harness.HERE, "..", "..", "build", "linux-debug"))
LINUX_PROGRAM = os.path.join(LINUX_BUILD, "ZentrovaHelmsdeck")


@windows_only
class DumpMatchesLinuxTest(TempDirCase):
    def setUp(self):
        super().setUp()
        if not os.access(LINUX_PROGRAM, os.X_OK):
            self.skipTest("the Linux build is not there to compare with")

    def linux(self, path):
        return subprocess.run([LINUX_PROGRAM, "-dump", "-file", path], capture_output=True,
                              timeout=60)

    def windows(self, path):
        return harness.run(["-dump", "-file", hostpath(path)])

    def test_real_sensor_documents_give_the_same_lines(self):
        for path in harness.lhm_fixtures():
            with self.subTest(os.path.basename(path)):
                want, got = self.linux(path), self.windows(path)
                self.assertEqual(want.returncode, 0, text(want.stderr))
                self.assertIn(b"Automatic mapping:", want.stdout)
                self.assertEqual((got.returncode, got.stdout, text(got.stderr)),
                                 (0, want.stdout, ""))

    def test_file_name_outside_ascii(self):
        fixture = harness.lhm_fixtures()[0]
        folder = os.path.join(self.tmp, "Sensorwerte ü")
        os.mkdir(folder)
        copy = os.path.join(folder, "Gerät ☃.json")
        shutil.copy(fixture, copy)
        got = self.windows(copy)
        self.assertEqual((got.returncode, got.stdout), (0, self.linux(fixture).stdout))

    def test_missing_file_names_the_windows_path(self):
        missing = os.path.join(self.tmp, "missing.json")
        got = self.windows(missing)
        self.assertEqual(got.returncode, 1)
        self.assertEqual(text(got.stdout + got.stderr),
                         f"cannot read sensors: open {hostpath(missing)}: no such file or directory\n")


@windows_only
class BatchFileTest(TempDirCase):
    def test_batch_files_are_refused(self):
        # cmd would read the arguments by its own rules: "&" here would start a second command.
        script = os.path.join(self.tmp, "tool.cmd")
        with open(script, "w") as f:
            f.write("@echo %*\r\n")
        r = hidden(20000, hostpath(script), "a&echo injected")
        self.assertEqual(r["status"], 1)
        quoted = '"' + hostpath(script).replace("\\", "\\\\") + '"'
        self.assertEqual(r["error"], f"exec: {quoted}: batch files are not started")


@windows_only
class SettingsFolderTest(TempDirCase):
    """-startup writes "start.request" into the settings folder, creating it first."""

    def start_request(self, **env_vars):
        env = harness.base_env()
        env.pop("THERMAVIX_CONFIG_DIR", None)
        env.update(env_vars)
        r = harness.run(["-startup"], env=env, cwd=self.tmp)
        self.assertEqual(r.returncode, 0, text(r.stderr))

    def test_folder_is_chosen_and_created_in_order(self):
        pd = os.path.join(self.tmp, "ProgramData")
        ad = os.path.join(self.tmp, "AppData")
        cases = [
            ("ProgramData", dict(ProgramData=hostpath(pd), AppData=hostpath(ad)),
             os.path.join(pd, "Zentrova Helmsdeck")),
            ("AppData without ProgramData", dict(ProgramData="", AppData=hostpath(ad)),
             os.path.join(ad, "ThermavixPC")),
            ("working folder without either", dict(ProgramData="", AppData=""),
             os.path.join(self.tmp, "ThermavixPC")),
        ]
        for name, env, folder in cases:
            with self.subTest(name):
                self.start_request(**env)
                self.assertTrue(os.path.isfile(os.path.join(folder, "start.request")))
                shutil.rmtree(folder)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["AppData", "ProgramData"])

    def test_wine_own_programdata_is_the_default(self):
        r = subprocess.run([harness.WINE, "winepath", "-u", "C:\\ProgramData"],
                           capture_output=True, timeout=60, env=harness.base_env())
        folder = os.path.join(text(r.stdout).strip(), "Zentrova Helmsdeck")
        request = os.path.join(folder, "start.request")
        if os.path.exists(request):
            os.remove(request)
        self.start_request()
        self.assertTrue(os.path.isfile(request), request)


if __name__ == "__main__":
    unittest.main()
