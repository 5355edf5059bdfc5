"""The Windows program under Wine behaves as the Linux one where both should agree (the sensor
dump of real documents), finds and creates its settings folder the Windows way (ProgramData,
else the user's AppData, else the working folder), and carries out the system actions with the
Windows tools (recording stand-ins answer in their place)."""
import os
import shutil
import subprocess
import sys
import unittest

import harness
from harness import ON_WINDOWS, TempDirCase, hostpath, text
from test_platform import hidden, probe

sys.path.insert(0, os.path.join(harness.TOOLS, "fake-windows-tools"))
import record_tool  # noqa: E402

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


RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
LHM_LIST = ["/FI", "IMAGENAME eq LibreHardwareMonitor.exe", "/FO", "CSV", "/NH"]
LHM_ROW = '"LibreHardwareMonitor.exe","4242","Services","0","120,344 K"\r\n'
NO_TASKS = "INFO: No tasks are running which match the specified criteria.\r\n"
SIGNATURE = ("[Console]::OutputEncoding = [Text.Encoding]::UTF8; "
             "$s = Get-AuthenticodeSignature -LiteralPath %s; $s.Status.ToString(); "
             "if ($s.SignerCertificate) { $s.SignerCertificate.Subject }")


@windows_only
class SystemActionsTest(TempDirCase):
    """Each action as the exact tool command lines it runs, and what it makes of the replies."""

    def act(self, args, **replies):
        log = os.path.join(self.tmp, "tools-%d.log" % len(os.listdir(self.tmp)))
        status, out = probe(*args, env=harness.base_env(**harness.fake_tools_env(log, **replies)))
        return status, out, record_tool.read_log(log)

    def check(self, cases):
        for args, replies, want_out, want_runs in cases:
            with self.subTest(args=args, replies=replies):
                status, out, runs = self.act(args, **replies)
                self.assertEqual((out, runs), (want_out, want_runs))
                self.assertEqual(status, 1 if want_out.startswith("error=") else 0)

    def test_programs_by_name(self):
        kill = ("taskkill", ["/F", "/IM", "LibreHardwareMonitor.exe"])
        listing = ("tasklist", LHM_LIST)
        self.check([
            (["running", "LibreHardwareMonitor"], dict(TASKLIST_OUTPUT=LHM_ROW),
             "running=true\n", [listing]),
            (["running", "LibreHardwareMonitor"], dict(TASKLIST_OUTPUT=NO_TASKS),
             "running=false\n", [listing]),
            (["running", "LibreHardwareMonitor"], dict(TASKLIST_OUTPUT=LHM_ROW, TASKLIST_EXIT=1),
             "running=false\n", [listing]),
            (["running", "OpenRGB"], dict(TASKLIST_OUTPUT='"OpenRGB.exe","77","Console","1","9 K"'),
             "running=true\n",
             [("tasklist", ["/FI", "IMAGENAME eq OpenRGB.exe", "/FO", "CSV", "/NH"])]),
            (["stop", "LibreHardwareMonitor"], {}, "ok\n", [kill]),
            # taskkill fails when nothing runs: asked, and nothing runs, so all is well.
            (["stop", "LibreHardwareMonitor"],
             dict(TASKKILL_EXIT=128, TASKKILL_OUTPUT='ERROR: The process "LibreHardwareMonitor.exe" not found.',
                  TASKLIST_OUTPUT=NO_TASKS),
             "ok\n", [kill, listing]),
            (["stop", "LibreHardwareMonitor"],
             dict(TASKKILL_EXIT=1, TASKKILL_OUTPUT="ERROR: Access is denied.", TASKLIST_OUTPUT=LHM_ROW),
             "error=cannot stop LibreHardwareMonitor.exe: ERROR: Access is denied.\n",
             [kill, listing]),
        ])

    def test_sign_in_entry(self):
        command = '"C:\\Program Files\\Zentrova Helmsdeck\\ZentrovaHelmsdeck.exe" -tray'
        delete = ("reg", ["delete", RUN_KEY, "/v", "Zentrova Helmsdeck", "/f"])
        self.check([
            (["signin", "Zentrova Helmsdeck", command], {}, "ok\n",
             [("reg", ["add", RUN_KEY, "/v", "Zentrova Helmsdeck", "/t", "REG_SZ", "/d", command,
                       "/f"])]),
            (["signin", "Zentrova Helmsdeck"], {}, "ok\n", [delete]),
            # The value was not there (reg fails to delete it, and to find it).
            (["signin", "Zentrova Helmsdeck"],
             dict(REG_EXIT=1, REG_OUTPUT="ERROR: The system was unable to find the specified registry key or value."),
             "ok\n", [delete, ("reg", ["query", RUN_KEY, "/v", "Zentrova Helmsdeck"])]),
        ])

    def test_elevated_task_start(self):
        powershell = ("powershell", [
            "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command",
            "Start-Process -FilePath schtasks -ArgumentList '/Run','/TN','\"Zentrova Helmsdeck\\Reader\"' "
            "-Verb RunAs -WindowStyle Hidden -Wait"])
        self.check([
            (["elevate", "Zentrova Helmsdeck\\Reader"], {}, "ok\n", [powershell]),
            (["elevate", "Zentrova Helmsdeck\\Reader"],
             dict(POWERSHELL_EXIT=1, POWERSHELL_OUTPUT="The operation was canceled by the user.\r\n"),
             "error=The operation was canceled by the user.\n", [powershell]),
            (["elevate", "Zentrova Helmsdeck\\Reader"], dict(POWERSHELL_EXIT=1),
             "error=exit status 1\n", [powershell]),
        ])

    def test_folder_for_all_users(self):
        folder = "C:\\ProgramData\\Zentrova Helmsdeck"
        icacls = ("icacls", [folder, "/grant", "*S-1-5-32-545:(OI)(CI)M", "/T", "/C", "/Q"])
        self.check([
            (["openfolder", folder], {}, "ok\n", [icacls]),
            (["openfolder", folder], dict(ICACLS_EXIT=5, ICACLS_OUTPUT="Access is denied."),
             'error=cannot open "C:\\\\ProgramData\\\\Zentrova Helmsdeck" to all users: Access is denied.\n',
             [icacls]),
        ])

    def test_driver_service(self):
        query = ("sc", ["query", "PawnIO"])
        self.check([
            (["driver", "PawnIO"], dict(SC_OUTPUT="SERVICE_NAME: PawnIO\r\n        STATE : 4  RUNNING"),
             "installed=true\n", [query]),
            (["driver", "PawnIO"],
             dict(SC_EXIT=1060, SC_OUTPUT="[SC] EnumQueryServicesStatus:OpenService FAILED 1060:"),
             "installed=false\n", [query]),
            (["driver", "PawnIO"], dict(SC_EXIT=5, SC_OUTPUT="[SC] OpenSCManager FAILED 5:"),
             'error=cannot look up the driver service "PawnIO": [SC] OpenSCManager FAILED 5:\n',
             [query]),
        ])

    def test_file_signature(self):
        # PowerShell takes the typographic single quotes as quotes too: they are doubled.
        path = "C:\\Downloads\\it's \u2018new\u2019 setup.exe"
        quoted = "'C:\\Downloads\\it''s \u2018\u2018new\u2019\u2019 setup.exe'"
        powershell = ("powershell", ["-NoProfile", "-NonInteractive", "-Command",
                                     SIGNATURE % quoted])
        self.check([
            (["signature", path], dict(POWERSHELL_OUTPUT="Valid\r\nCN=Zentrova Ltd, O=Zentrova Ltd, C=DE\r\n"),
             "status=Valid\nsigner=CN=Zentrova Ltd, O=Zentrova Ltd, C=DE\n", [powershell]),
            (["signature", path], dict(POWERSHELL_OUTPUT="NotSigned\r\n"),
             "status=NotSigned\nsigner=\n", [powershell]),
            (["signature", path],
             dict(POWERSHELL_EXIT=1, POWERSHELL_OUTPUT="Get-AuthenticodeSignature : Cannot find path"),
             'error=cannot read the signature of "C:\\\\Downloads\\\\it\'s \u2018new\u2019 setup.exe": '
             "Get-AuthenticodeSignature : Cannot find path\n", [powershell]),
        ])


if __name__ == "__main__":
    unittest.main()
