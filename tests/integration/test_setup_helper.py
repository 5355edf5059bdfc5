"""setup-helper run as the installer runs it, with the recording stand-ins of the Windows tools
first on the search path: one action per run chosen by precedence, the installation log, the
installation folder it settles on, the post-install steps in their order, the PawnIO driver and
OpenRGB from a local HTTPS server, and the clean-ups run twice in a row.

Runs that download use setup_helper_sources, the same run with the download addresses and
digests of the tests' server. Under Wine the server's certificate comes from the test authority
of the build folder, which the test Wine prefix is made to trust first."""
import hashlib
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest
import zipfile

import harness
from harness import ON_WINDOWS, TempDirCase, hostpath, text

sys.path.insert(0, os.path.join(harness.TOOLS, "fake-windows-tools"))
import record_tool  # noqa: E402
from download_server import DownloadServer, make_authority  # noqa: E402

EXE = ".exe" if ON_WINDOWS else ""
READER = "Zentrova Helmsdeck\\Reader"
OLD_TASKS = ["Zentrova Helmsdeck\\LibreHardwareMonitor", "Zentrova Helmsdeck\\OpenRGB SDK server",
             "Zentrova Helmsdeck\\Startup", READER]
IMAGES = [n + EXE for n in ("ZentrovaHelmsdeckBackground", "ZentrovaHelmsdeck", "ThermavixPCBackground",
                            "ThermavixPC", "LibreHardwareMonitor", "OpenRGB")]
# The Windows tools the helper's actions run; elsewhere it runs none (programs are stopped
# natively, and tasks and uninstall entries are not available).
windows_only = unittest.skipUnless(ON_WINDOWS, "the action runs a Windows tool")


def on_windows(calls):
    return calls if ON_WINDOWS else []


def kills(failing=False):
    """Stopping our programs: a refused stop is followed by a look whether the program still runs."""
    out = []
    for image in IMAGES:
        out.append(("taskkill", ["/F", "/IM", image]))
        if failing:
            out.append(("tasklist", ["/FI", "IMAGENAME eq " + image, "/FO", "CSV", "/NH"]))
    return on_windows(out)


KILLS = kills()
# What post-install logs where the system has no scheduled tasks and no folder rights to give.
NO_TASKS = [] if ON_WINDOWS else [
    "icacls failed: opening a folder to all users: not available on this system",
    "background task (XML) failed: scheduled tasks: not available on this system - using the simple form",
    "task failed: Zentrova Helmsdeck\\Reader scheduled tasks: not available on this system"]
UNINSTALL_KEYS = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
LHM_CONFIG = (b'<?xml version="1.0" encoding="utf-8"?>\n<configuration>\n  <appSettings>\n'
              b'    <add key="runWebServerMenuItem" value="true" />\n'
              b'    <add key="listenerPort" value="8085" />\n'
              b'    <add key="startMinMenuItem" value="true" />\n'
              b'    <add key="minTrayMenuItem" value="true" />\n  </appSettings>\n</configuration>\n')
# Where a download that must not happen would go: nothing listens there.
NOWHERE = "https://127.0.0.1:1/nothing.zip"
posix_box = unittest.skipIf(ON_WINDOWS, "the Windows build shows a real message box")


def zip_bytes(*entries):
    """An archive of (name, data) entries, each marked executable as a POSIX archiver does."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name)
            info.external_attr = 0o100755 << 16
            z.writestr(info, data)
    return buf.getvalue()


def write(path, data=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


class HelperCase(TempDirCase):
    """A Program Files folder holding an installation, a ProgramData folder and a temporary
    folder of the test's own."""

    def setUp(self):
        super().setUp()
        self.pf = os.path.join(self.tmp, "pf")
        self.pd = os.path.join(self.tmp, "pd")
        self.install = os.path.join(self.pf, "Zentrova Helmsdeck")
        self.data = os.path.join(self.pd, "Zentrova Helmsdeck")
        self.temp = os.path.join(self.tmp, "temp")
        self.tools_log = os.path.join(self.tmp, "tools.log")
        os.makedirs(self.temp)
        self.background = os.path.join(self.install, "ZentrovaHelmsdeckBackground" + EXE)
        write(self.background)

    def helper(self, *args, sources=None, tools=None, **extra):
        """Runs setup-helper (with `sources`: the twin with those download sources) to its end;
        every run must end with exit code 0 unless the test says otherwise."""
        env = harness.base_env(None, ProgramW6432=hostpath(self.pf), ProgramFiles=hostpath(self.pf),
                               ProgramData=hostpath(self.pd),
                               **harness.fake_tools_env(self.tools_log, **(tools or {})), **extra)
        if not ON_WINDOWS:
            env["PATH"] = harness.FAKE_WINDOWS_TOOLS + os.pathsep + os.environ.get("PATH", "")
            env["TMPDIR"] = self.temp
        name = "setup-helper"
        if sources is not None:
            name = "setup_helper_sources"
            env.update(sources)
        return harness.run(list(args), env=env, name=name)

    def ok(self, *args, **kw):
        r = self.helper(*args, **kw)
        self.assertEqual(r.returncode, 0, text(r.stderr))
        return r

    def log(self):
        """The messages of install.log, after checking every line's time and form."""
        path = os.path.join(self.data, "install.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            content = f.read()
        self.assertTrue(content.endswith("\n"))
        out = []
        for line in content[:-1].split("\n"):
            m = re.fullmatch(r"\d\d:\d\d:\d\d (.*)", line)
            self.assertIsNotNone(m, line)
            out.append(m.group(1))
        return out

    def calls(self, clear=True):
        got = record_tool.read_log(self.tools_log)
        if clear and os.path.exists(self.tools_log):
            os.remove(self.tools_log)
        return got

    def carried(self, *entries):
        write(os.path.join(self.install, "LibreHardwareMonitor.zip"), zip_bytes(*entries))

    def sound_archive(self):
        self.carried(("LibreHardwareMonitor" + EXE, b"program"), ("LibreHardwareMonitorLib.dll", b"lib"))

    def assert_temp_empty(self):
        if not ON_WINDOWS:
            self.assertEqual(os.listdir(self.temp), [])


class OptionsTest(HelperCase):
    def test_unknown_option_ends_with_2_before_anything_is_logged(self):
        r = self.helper("-postinstall", "-nosuch")
        self.assertEqual(r.returncode, 2)
        self.assertIn("flag provided but not defined: -nosuch", text(r.stderr))
        self.assertFalse(os.path.exists(self.data))
        self.assertEqual(self.calls(), [])

    def test_help_ends_with_0_and_does_nothing(self):
        for arg in ("-h", "-help"):
            self.assertEqual(self.helper(arg).returncode, 0)
        self.assertFalse(os.path.exists(self.data))

    def test_without_an_action_only_the_line_is_logged(self):
        self.ok("-dir", hostpath(self.install), "-pawnio")
        self.assertEqual(self.log(), ["--- -dir %s -pawnio" % hostpath(self.install)])
        self.assertEqual(self.calls(), [])

    def test_two_runs_append_each_with_its_line(self):
        self.ok("-kill")
        self.assertEqual(self.calls(), KILLS)
        self.ok("--kill=true")
        self.assertEqual(self.log(), ["--- -kill", "--- --kill=true"])

    @unittest.skipIf(ON_WINDOWS, "the recording taskkill answers there")
    def test_kill_ends_the_earlier_generation_running_here(self):
        program = os.path.join(self.tmp, "ThermavixPC")
        shutil.copy(shutil.which("sleep"), program)
        proc = subprocess.Popen([program, "60"])
        self.addCleanup(proc.kill)
        self.ok("-kill")
        self.assertEqual(proc.wait(timeout=10), -signal.SIGKILL)

    def test_one_action_by_precedence(self):
        self.sound_archive()
        write(os.path.join(self.data, "openrgb.choice"), "0")
        cases = [
            (["-kill", "-postinstall"], [], {"taskkill"}),
            (["-postinstall", "-prefiles", "-kill"], ["old installs cleaned"], {"taskkill", "schtasks", "reg"}),
            (["-preuninstall", "-postinstall"], ["LibreHardwareMonitor unpacked from the installer"] + NO_TASKS +
             ["post-install done"], {"icacls", "schtasks"}),
            (["-openrgb", "-preuninstall"], ["pre-uninstall done"], {"taskkill", "schtasks"}),
            (["-openrgb", "-dir", hostpath(self.install)], ["OpenRGB skipped (not selected)"], set()),
        ]
        if not ON_WINDOWS:
            cases.append((["-openrgb", "-askopenrgb"], ["OpenRGB choice: no"], set()))
        for args, lines, tools in cases:
            with self.subTest(args):
                os.remove(os.path.join(self.data, "install.log")) if os.path.exists(
                    os.path.join(self.data, "install.log")) else None
                self.ok(*args)
                self.assertEqual(self.log(), ["--- " + " ".join(args)] + lines)
                self.assertEqual({tool for tool, _ in self.calls()}, tools if ON_WINDOWS else set())
                write(os.path.join(self.data, "openrgb.choice"), "0")


class InstallFolderTest(HelperCase):
    """The folder an action works in, seen by which "LibreHardwareMonitor" folder -preuninstall
    removes."""

    def test_installer_values(self):
        other = os.path.join(self.tmp, "other place")
        write(os.path.join(other, "ZentrovaHelmsdeckBackground" + EXE))
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty)
        sep = "\\" if ON_WINDOWS else "/"
        cases = [
            ('"%s%s"' % (hostpath(other), sep), other),
            (hostpath(other) + sep + "sub" + sep + "..", other),
            ("[INSTALLDIR]", self.install),
            (hostpath(empty), self.install),
        ]
        for value, used in cases:
            with self.subTest(value):
                for d in (self.install, other, empty):
                    write(os.path.join(d, "LibreHardwareMonitor", "x"))
                self.ok("-preuninstall", "-dir", value)
                for d in (self.install, other, empty):
                    self.assertEqual(os.path.exists(os.path.join(d, "LibreHardwareMonitor")), d != used, d)


class PostInstallTest(HelperCase):
    def expected_calls(self, xml):
        return on_windows([("icacls", [hostpath(self.data), "/grant", "*S-1-5-32-545:(OI)(CI)M", "/T", "/C", "/Q"])] +
                [("schtasks", ["/Delete", "/F", "/TN", t]) for t in OLD_TASKS] +
                [("schtasks", ["/Create", "/F", "/TN", READER, "/XML", xml]),
                 ("schtasks", ["/Run", "/TN", READER])])

    def test_sound_archive_unpacked_and_task_registered_twice(self):
        self.sound_archive()
        lhm = os.path.join(self.install, "LibreHardwareMonitor")
        for run in range(2):
            with self.subTest(run=run):
                self.ok("-postinstall", "-dir", '"%s"' % hostpath(self.install))
                calls = self.calls()
                xml = calls[5][1][-1] if len(calls) > 5 else ""
                self.assertTrue(xml.endswith(".xml") or not ON_WINDOWS, calls)
                self.assertEqual(calls, self.expected_calls(xml))
                self.assertEqual(self.log()[-3 - len(NO_TASKS):], [
                    '--- -postinstall -dir "%s"' % hostpath(self.install),
                    "LibreHardwareMonitor unpacked from the installer"] + NO_TASKS + ["post-install done"])
                with open(os.path.join(lhm, "LibreHardwareMonitor.config"), "rb") as f:
                    self.assertEqual(f.read(), LHM_CONFIG)
                self.assertEqual(len(LHM_CONFIG), 296)
                self.assertTrue(os.path.exists(os.path.join(lhm, "LibreHardwareMonitor" + EXE)))
                self.assert_temp_empty()
                # The second run rewrites the settings file.
                write(os.path.join(lhm, "LibreHardwareMonitor.config"), "changed")

    @windows_only
    def test_refused_tools_are_logged_and_the_simple_form_follows(self):
        self.sound_archive()
        r = self.ok("-postinstall", tools={"SCHTASKS_EXIT": 1, "SCHTASKS_OUTPUT": "ERROR: refused\nsecond line",
                                           "ICACLS_EXIT": 5, "ICACLS_OUTPUT": "denied\nmore"})
        self.assertEqual(r.returncode, 0)
        self.assertEqual(self.log()[1:], [
            "LibreHardwareMonitor unpacked from the installer",
            "icacls failed: cannot open %s to all users: denied" % json.dumps(hostpath(self.data)),
            "background task (XML) failed: exit status 1 ERROR: refused - using the simple form",
            "task failed: %s ERROR: refused" % READER,
            "post-install done"])
        calls = self.calls()
        self.assertEqual(calls[6], ("schtasks", ["/Create", "/F", "/TN", READER, "/TR", '"%s"' % hostpath(self.background),
                                                 "/SC", "ONLOGON", "/RU", "SYSTEM", "/RL", "HIGHEST"]))
        self.assertEqual(calls[7], ("schtasks", ["/Run", "/TN", READER]))

    @windows_only
    def test_a_hanging_tool_is_ended_at_its_time_limit(self):
        # The twin shortens every limit to 300 ms; the log names the real one.
        self.sound_archive()
        start = time.monotonic()
        self.ok("-postinstall", sources={"ZH_TEST_RUN_LIMIT_MS": "300"}, tools={"SCHTASKS_SLEEP_MS": 60000})
        self.assertLess(time.monotonic() - start, 50)
        log = self.log()
        self.assertIn("background task (XML) failed: timed out after 30s - using the simple form", log)
        self.assertIn("task failed: %s timed out after 30s" % READER, log)
        self.assertEqual(log[-1], "post-install done")

    def test_unusable_archives_fall_back_to_the_download(self):
        lhm = os.path.join(self.install, "LibreHardwareMonitor")
        cases = [
            ([("ok.txt", b"x"), ("../evil.txt", b"x"), ("LibreHardwareMonitor" + EXE, b"p")],
             "unsafe path in zip: ../evil.txt"),
            ([("readme.txt", b"x")], "LibreHardwareMonitor%s missing from download" % EXE),
        ]
        for entries, why in cases:
            with self.subTest(why):
                shutil.rmtree(lhm, ignore_errors=True)
                os.remove(os.path.join(self.data, "install.log")) if os.path.exists(self.data) else None
                self.carried(*entries)
                self.ok("-postinstall", sources={"ZH_TEST_LHM_URL": NOWHERE})
                log = self.log()
                self.assertEqual(log[1:3], ["bundled LibreHardwareMonitor could not be unpacked: " + why,
                                            "downloading LibreHardwareMonitor"])
                self.assertTrue(log[3].startswith("LibreHardwareMonitor download FAILED: "), log)
                self.assertEqual(log[4], "ERROR: LibreHardwareMonitor is NOT installed")
                self.assertEqual(log[-1], "post-install done")
                self.assertFalse(os.path.exists(os.path.join(self.install, "evil.txt")))
                with open(os.path.join(lhm, "LibreHardwareMonitor.config"), "rb") as f:
                    self.assertEqual(f.read(), LHM_CONFIG)
                self.assert_temp_empty()


class CleanupTest(HelperCase):
    def test_prefiles_twice_in_a_row(self):
        menu = os.path.join(self.pd, "Microsoft", "Windows", "Start Menu", "Programs")
        gone = [os.path.join(menu, "Thermavix PC Reader", "Thermavix.lnk"),
                os.path.join(self.pf, "Thermavix PC Reader", "ThermavixPC.exe"),
                os.path.join(self.install, "ZentrovaHelmsdeck" + EXE), self.background,
                os.path.join(self.install, "Uninstall" + EXE), os.path.join(self.install, "sensors.ini"),
                os.path.join(menu, "Zentrova Helmsdeck", "Uninstall.lnk")]
        stay = [os.path.join(self.install, "keep.txt"), os.path.join(menu, "Zentrova Helmsdeck", "Zentrova Helmsdeck.lnk"),
                os.path.join(self.data, "config.json")]
        for path in gone + stay:
            write(path)
        want = kills(failing=True) + on_windows([
            ("schtasks", ["/Delete", "/F", "/TN", "Thermavix\\LibreHardwareMonitor"]),
            ("schtasks", ["/Delete", "/F", "/TN", "Thermavix\\PC Reader"]),
            ("reg", ["delete", UNINSTALL_KEYS + "ThermavixRARozere", "/f"]),
            ("reg", ["delete", UNINSTALL_KEYS + "ZentrovaHelmsdeck", "/f"]),
        ])
        for _ in range(2):
            self.ok("-prefiles", tools={"SCHTASKS_EXIT": 1, "REG_EXIT": 1, "TASKKILL_EXIT": 128})
            self.assertEqual(self.calls(), want)
            for path in gone:
                self.assertFalse(os.path.exists(path), path)
            for path in stay:
                self.assertTrue(os.path.exists(path), path)
            self.assertFalse(os.path.exists(os.path.join(self.pf, "Thermavix PC Reader")))
        self.assertEqual(self.log(), ["--- -prefiles", "old installs cleaned"] * 2)

    def test_preuninstall_twice_in_a_row(self):
        for name in ("LibreHardwareMonitor", "OpenRGB"):
            write(os.path.join(self.install, name, "sub", "file"))
        write(os.path.join(self.data, "openrgb.choice"), "1")
        write(os.path.join(self.data, "config.json"), "{}")
        want = KILLS + on_windows([("schtasks", ["/Delete", "/F", "/TN", t]) for t in
                                   ("Zentrova Helmsdeck\\LibreHardwareMonitor", READER,
                                    "Zentrova Helmsdeck\\OpenRGB SDK server", "Zentrova Helmsdeck\\Startup")])
        for _ in range(2):
            self.ok("-preuninstall", "-dir", hostpath(self.install))
            self.assertEqual(self.calls(), want)
            self.assertEqual(sorted(os.listdir(self.install)), ["ZentrovaHelmsdeckBackground" + EXE])
            self.assertEqual(sorted(os.listdir(self.data)), ["config.json", "install.log"])
        self.assertEqual(self.log(), ["--- -preuninstall -dir " + hostpath(self.install), "pre-uninstall done"] * 2)


@posix_box
class AskOpenRGBTest(HelperCase):
    def test_the_answer_is_kept(self):
        for answer, content, word in (("yes", b"1", "yes"), ("", b"0", "no")):
            self.ok("-askopenrgb", ZH_YES_NO_ANSWER=answer)
            with open(os.path.join(self.data, "openrgb.choice"), "rb") as f:
                self.assertEqual(f.read(), content)
            self.assertEqual(self.log()[-1], "OpenRGB choice: " + word)
            self.assertEqual(os.stat(os.path.join(self.data, "openrgb.choice")).st_mode & 0o777, 0o644)


# Under Wine: the test authority kept in the build folder, which the test Wine prefix trusts
# (WinHTTP reads no SSL_CERT_FILE).
AUTHORITY = os.path.join(harness.BUILD_DIR, "test-ca") if ON_WINDOWS else None


class DownloadCase(HelperCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if AUTHORITY:
            ca, _ = make_authority(AUTHORITY)
            r = harness.run([hostpath(ca)], name="trust_test_ca")
            if r.returncode != 0:
                raise RuntimeError("the test Wine prefix does not trust the test authority: %r" % r.stderr)

    def setUp(self):
        super().setUp()
        self.files = os.path.join(self.tmp, "files")
        os.makedirs(self.files)
        self.requests = os.path.join(self.tmp, "requests.jsonl")
        self.server = DownloadServer(self.files, self.requests, workdir=os.path.join(self.tmp, "server")
                                     if os.makedirs(os.path.join(self.tmp, "server")) is None else None,
                                     ca=AUTHORITY).start()
        self.addCleanup(self.server.stop)

    def url(self, name):
        return self.server.https + "/files/" + name

    def put(self, name, data):
        write(os.path.join(self.files, name), data)
        return hashlib.sha256(data if isinstance(data, bytes) else data.encode()).hexdigest()

    def agents(self):
        if not os.path.exists(self.requests):
            return []
        with open(self.requests) as f:
            return [__import__("json").loads(line) for line in f if line.strip()]

    def run_sources(self, *args, sources, tools=None, **extra):
        return self.ok(*args, sources=dict(sources), tools=tools, SSL_CERT_FILE=self.server.cert, **extra)


class LHMDownloadTest(DownloadCase):
    def test_only_the_pinned_archive_and_only_when_its_digest_matches(self):
        program = "LibreHardwareMonitor" + EXE
        archive = zip_bytes((program, b"program"))
        sha = self.put("lhm.zip", archive)
        lhm = os.path.join(self.install, "LibreHardwareMonitor")
        cases = [(sha, ["LibreHardwareMonitor from " + self.url("lhm.zip")], True),
                 ("0" * 64, ["LibreHardwareMonitor download FAILED: LibreHardwareMonitor download from %s did not "
                             "match its expected SHA-256" % self.url("lhm.zip"),
                             "ERROR: LibreHardwareMonitor is NOT installed"], False)]
        for digest, lines, present in cases:
            with self.subTest(digest=digest):
                shutil.rmtree(self.data, ignore_errors=True)
                shutil.rmtree(lhm, ignore_errors=True)
                self.run_sources("-postinstall", sources={"ZH_TEST_LHM_URL": self.url("lhm.zip"),
                                                          "ZH_TEST_LHM_SHA256": digest})
                log = self.log()
                self.assertTrue(log[1].startswith("bundled LibreHardwareMonitor could not be unpacked: not a valid zip: "))
                self.assertEqual(log[2:3 + len(lines)], ["downloading LibreHardwareMonitor"] + lines)
                self.assertEqual(os.path.exists(os.path.join(lhm, program)), present)
                self.assertEqual(sorted(os.listdir(lhm)), sorted([program, "LibreHardwareMonitor.config"])
                                 if present else ["LibreHardwareMonitor.config"])
                self.assert_temp_empty()
        self.assertEqual({r["agent"] for r in self.agents()}, {"ThermavixPC-Installer"})


class PawnIOTest(DownloadCase):
    SIGNER = "CN=Test PawnIO, O=Tests"

    def setup_script(self, code, output="", trace=False):
        """The setup stand-in (tests/tools/setup_standin.cpp) with the last line that says how it
        ends; it records its arguments in ZH_SETUP_STANDIN_LOG."""
        with open(os.path.join(harness.BUILD_DIR, "setup_standin" + EXE), "rb") as f:
            program = f.read()
        how = json.dumps({"exit": code, "output": output, "trace": trace})
        return program + b"\nZH-SETUP-STANDIN " + how.encode() + b"\n"

    @unittest.skipIf(ON_WINDOWS, "PawnIO is looked for there")
    def test_not_looked_for_where_it_does_not_exist(self):
        self.sound_archive()
        self.run_sources("-postinstall", "-pawnio", sources={"ZH_TEST_PAWN_PINNED_URL": NOWHERE,
                                                             "ZH_TEST_PAWN_LATEST_URL": NOWHERE})
        self.assertEqual(self.log()[2], "PawnIO already installed")
        self.assertEqual(self.agents(), [])

    @windows_only
    def test_paths(self):
        marker = os.path.join(self.tmp, "setup-ran")
        pinned, latest = self.url("pinned"), self.url("latest")
        not_installed = {"SC_EXIT": 1060, "SC_OUTPUT": "FAILED 1060"}
        restart = self.setup_script(0)
        # A setup that leaves its trace: the "PawnIO" folder in Program Files.
        installs = self.setup_script(0, trace=True)
        cases = [
            # (name, pinned file, pinned digest right, latest file, tools, PawnIO folder, lines, setup ran)
            ("folder", restart, True, None, not_installed, True, ["PawnIO already installed"], False),
            ("uninstall entry", restart, True, None,
             dict(not_installed, REG_OUTPUT="    DisplayName    REG_SZ    PawnIO"), False,
             ["PawnIO already installed"], False),
            ("pinned, installed", installs, True, None, not_installed, False, ["PawnIO installed"], True),
            ("restart needed", self.setup_script(3010), True, None, not_installed, False,
             ["PawnIO installed; Windows needs a restart to finish", "PawnIO installed"], True),
            ("digest wrong, latest signed, no trace", restart, False, self.setup_script(0),
             dict(not_installed, POWERSHELL_OUTPUT="Valid\n" + self.SIGNER), False,
             ["PawnIO setup from %s did not match its expected SHA-256" % pinned,
              "PawnIO NOT installed: PawnIO setup finished but PawnIO is not installed"], True),
            ("pinned missing, latest signed by another", None, True, self.setup_script(0),
             dict(not_installed, POWERSHELL_OUTPUT="Valid\nCN=Someone Else"), False,
             ["PawnIO download failed from %s : HTTP 404 from %s" % (pinned, pinned),
              "PawnIO setup from %s is not validly signed" % latest,
              "PawnIO NOT installed: could not download PawnIO: PawnIO setup from %s is not validly signed"
              % latest], False),
            ("latest not valid", None, True, self.setup_script(0),
             dict(not_installed, POWERSHELL_OUTPUT="NotSigned\n" + self.SIGNER), False,
             ["PawnIO download failed from %s : HTTP 404 from %s" % (pinned, pinned),
              "PawnIO setup from %s is not validly signed" % latest,
              "PawnIO NOT installed: could not download PawnIO: PawnIO setup from %s is not validly signed"
              % latest], False),
            ("setup fails", self.setup_script(7, "bad thing\nmore"), True, None, not_installed, False,
             ["PawnIO NOT installed: PawnIO setup returned 7 bad thing"], True),
        ]
        self.sound_archive()
        for name, pin_file, pin_right, latest_file, tools, folder, lines, ran in cases:
            with self.subTest(name):
                for f in ("pinned", "latest"):
                    if os.path.exists(os.path.join(self.files, f)):
                        os.remove(os.path.join(self.files, f))
                shutil.rmtree(self.data, ignore_errors=True)
                shutil.rmtree(os.path.join(self.pf, "PawnIO"), ignore_errors=True)
                if os.path.exists(marker):
                    os.remove(marker)
                if os.path.exists(self.requests):
                    os.remove(self.requests)
                if folder:
                    os.makedirs(os.path.join(self.pf, "PawnIO"))
                sha = self.put("pinned", pin_file) if pin_file else "0" * 64
                if latest_file:
                    self.put("latest", latest_file)
                sources = {"ZH_TEST_PAWN_PINNED_URL": pinned, "ZH_TEST_PAWN_LATEST_URL": latest,
                           "ZH_TEST_PAWN_PINNED_SHA256": sha if pin_right else "1" * 64,
                           "ZH_TEST_PAWN_SIGNER": self.SIGNER}
                self.run_sources("-postinstall", "-pawnio", tools=tools, ZH_SETUP_STANDIN_LOG=hostpath(marker),
                                 sources=sources)
                log = self.log()
                self.assertEqual(log[2:2 + len(lines)], lines)
                self.assertEqual(log[-1], "post-install done")
                self.assertEqual(os.path.exists(marker), ran)
                if ran:
                    with open(marker) as f:
                        self.assertEqual(f.read(), "-install -silent\n")
                if folder:
                    self.assertEqual(self.agents(), [])
                calls = self.calls()
                self.assertEqual(calls[0], ("sc", ["query", "PawnIO"]))
                for tool, args in calls:
                    if tool == "powershell":
                        self.assertEqual(args[:3], ["-NoProfile", "-NonInteractive", "-Command"])
                        # Wine chooses the temporary folder of a Windows program.
                        folder = r".*\\" if ON_WINDOWS else re.escape(self.temp) + "/"
                        self.assertRegex(args[3], r"-LiteralPath '%szh-setup-[0-9a-f]{16}-PawnIO_setup%s';"
                                         % (folder, re.escape(EXE)))
                self.assert_temp_empty()


class OpenRGBTest(DownloadCase):
    def test_sources_and_their_checks(self):
        good = zip_bytes(("OpenRGB Windows 64-bit/OpenRGB" + EXE, b"program"), ("OpenRGB Windows 64-bit/x.dll", b"x"))
        sha = self.put("third.zip", good)
        self.put("first.zip", good)
        self.put("second.exe", good)
        self.put("none.zip", zip_bytes(("readme.txt", b"x")))
        self.put("release.json", '{"tag_name":"x","assets":[' + ",".join(
            '{"name":"%s","browser_download_url":"%s"}' % (n, self.url(f)) for n, f in (
                ("OpenRGB_1.2_Windows_32_abc.zip", "first.zip"), ("OpenRGB_1.2_Windows_64_abc.exe", "second.exe"),
                ("OpenRGB_1.2_Windows_64_abc.zip", "third.zip"))) + "]}")
        api_refused = self.server.https + "/status/403"
        ready = "OpenRGB ready; the background service starts its SDK server"
        cases = [
            ("third asset", self.url("release.json"), NOWHERE, sha, ["downloading OpenRGB",
                                                                     "OpenRGB from " + self.url("third.zip"), ready]),
            ("fixed archive", api_refused, self.url("third.zip"), sha,
             ["downloading OpenRGB", "OpenRGB from " + self.url("third.zip"), ready]),
            ("fixed archive differs", api_refused, self.url("third.zip"), "0" * 64,
             ["downloading OpenRGB", "OpenRGB download FAILED (check internet): OpenRGB archive from %s did not match "
              "its expected SHA-256" % self.url("third.zip")]),
            ("no program", api_refused, self.url("none.zip"), self.put("none.zip", zip_bytes(("readme.txt", b"x"))),
             ["downloading OpenRGB", "OpenRGB from " + self.url("none.zip"), "OpenRGB.exe not found in the download"]),
        ]
        orgb = os.path.join(self.install, "OpenRGB")
        for name, api, fixed, digest, lines in cases:
            with self.subTest(name):
                shutil.rmtree(orgb, ignore_errors=True)
                shutil.rmtree(self.data, ignore_errors=True)
                self.run_sources("-openrgb", "-dir", hostpath(self.install), sources={
                    "ZH_TEST_ORGB_API": api, "ZH_TEST_ORGB_FIXED_URL": fixed, "ZH_TEST_ORGB_FIXED_SHA256": digest})
                self.assertEqual(self.log()[1:], lines)
                present = lines[-1] == ready
                self.assertEqual(os.path.exists(os.path.join(orgb, "OpenRGB Windows 64-bit", "OpenRGB" + EXE)), present)
                if lines[1].startswith("OpenRGB download FAILED"):
                    self.assertEqual(os.listdir(orgb), [])
                self.assertEqual(self.calls(), on_windows([("schtasks", ["/Delete", "/F", "/TN", OLD_TASKS[1]])]
                                                          if present else []))
                self.assert_temp_empty()
        self.assertEqual({r["agent"] for r in self.agents()}, {"ThermavixPC-Installer"})

    def test_present_already_or_not_chosen(self):
        found = os.path.join(self.install, "OpenRGB", "old", "openrgb" + EXE)
        write(found)
        sources = {"ZH_TEST_ORGB_API": self.url("release.json"), "ZH_TEST_ORGB_FIXED_URL": NOWHERE}
        self.run_sources("-openrgb", "-dir", hostpath(self.install), sources=sources)
        self.assertEqual(self.log()[1:], ["OpenRGB already present: " + hostpath(found),
                                          "OpenRGB ready; the background service starts its SDK server"])
        write(os.path.join(self.data, "openrgb.choice"), "0\n")
        os.remove(found)
        self.run_sources("-openrgb", "-dir", hostpath(self.install), sources=sources)
        self.assertEqual(self.log()[-1], "OpenRGB skipped (not selected)")
        self.assertEqual(self.agents(), [])


if __name__ == "__main__":
    unittest.main()
