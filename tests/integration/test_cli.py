"""The command line of the real program: option errors and help, which run mode wins, and
which modes touch the settings folder."""
import os
import re
import unittest

import harness
from harness import TempDirCase, base_env, hostpath, program, run, text

USAGE_BODY = """\
  -addr string
    \twith -config: listen address (default "127.0.0.1:0")
  -checkfw
    \tcheck the firmware files given as arguments the way Helmsdeck does before flashing, then exit (used by the installer build)
  -config
    \topen the Sensor Picker window
  -dry
    \tprint lines instead of sending to the display
  -dump
    \tprint every sensor found and the automatic mapping, then exit
  -file string
    \tread sensor JSON from a file instead of the web server (testing)
  -interval duration
    \tsend interval (default 1s)
  -legacy
    \tsend the old #SI line (for displays on the previous firmware)
  -lhm string
    \tLibreHardwareMonitor web server data.json URL (default "http://localhost:8085/data.json")
  -list
    \tlist serial ports and exit
  -nobrowser
    \twith -config: only start the server, do not open a window
  -once
    \tsend one update and exit
  -port string
    \tserial port (e.g. COM5); default: auto-detect the display
  -readme
    \topen the read me in the default web browser, then exit (used by the installer)
  -startup
    \tstart LibreHardwareMonitor, the PC reader and the OpenRGB server, then exit (used at sign-in)
  -tray
    \tstart Helmsdeck in the notification area without opening its window (used at sign-in)
"""

DURATION_HINT = 'parse error: expected a duration like "1s", "500ms" or "1m30s"'

FAKE_BROWSER = os.path.join(harness.TOOLS, "fake-browser")


class CliCase(TempDirCase):
    def setUp(self):
        super().setUp()
        self.cfg = os.path.join(self.tmp, "settings")
        self.appdata = os.path.join(self.tmp, "appdata")

    def run_prog(self, args, **extra):
        # Browser starts (-readme, windows) go to recording stand-ins.
        self.browser_log = os.path.join(self.tmp, "browser.log")
        path = FAKE_BROWSER + os.pathsep + os.environ.get("PATH", "")
        env = base_env(self.cfg, AppData=hostpath(self.appdata), PATH=path,
                       ZH_BROWSER_LOG=self.browser_log, **extra)
        return run(args, env=env, cwd=self.tmp)

    def assert_usage(self, err):
        """The usage names the program as it was started, then lists every option."""
        first, _, body = err.partition("\n")
        m = re.fullmatch(r"Usage of (.+):", first)
        self.assertIsNotNone(m, err)
        self.assertTrue(m.group(1).endswith(os.path.basename(program()[-1])), first)
        self.assertEqual(body, USAGE_BODY)


class OptionErrors(CliCase):
    def test_errors_print_the_message_and_usage_and_end_with_status_2(self):
        cases = [
            (["-bogus"], "flag provided but not defined: -bogus"),
            (["-dump", "--bogus=1"], "flag provided but not defined: -bogus"),
            (["-interval=abc"], 'invalid value "abc" for flag -interval: ' + DURATION_HINT),
            (["-interval", "10"], 'invalid value "10" for flag -interval: ' + DURATION_HINT),
            # Intervals that would spin and flood the display are refused the same way.
            (["-interval", "0"], 'invalid value "0" for flag -interval: must be at least 100ms'),
            (["-interval", "-5s"], 'invalid value "-5s" for flag -interval: must be at least 100ms'),
            (["--interval=99ms"], 'invalid value "99ms" for flag -interval: must be at least 100ms'),
            (["-port"], "flag needs an argument: -port"),
            (["-dry=maybe"], 'invalid boolean value "maybe" for -dry: parse error'),
            (["---startup"], "bad flag syntax: ---startup"),
        ] + [
            (["-addr", addr], 'invalid value "%s" for flag -addr: the control panel listens on this '
                              'PC only: use 127.0.0.1, [::1] or localhost with a port, such as '
                              '127.0.0.1:0' % addr)
            for addr in ("0.0.0.0:0", ":8080", "192.168.1.5:80", "[::]:0")
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.run_prog(["-startup"] + args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                err = text(r.stderr)
                line, _, usage = err.partition("\n")
                self.assertEqual(line, message)
                self.assert_usage(usage)
                # No mode ran: -startup would have written its request.
                self.assertFalse(os.path.exists(self.cfg))

    def test_help_prints_the_usage_and_ends_with_status_0(self):
        for flag in ["-h", "-help", "--help"]:
            with self.subTest(flag=flag):
                r = self.run_prog([flag, "-startup"])
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout, b"")
                self.assert_usage(text(r.stderr))
                self.assertFalse(os.path.exists(self.cfg))


class ReadmeOptions(CliCase):
    def test_readme_table_says_what_the_help_says(self):
        r = self.run_prog(["-help"])
        self.assertEqual(r.returncode, 0)
        helped = []
        for head, help_line in zip(*[iter(text(r.stderr).splitlines()[1:])] * 2):
            option = head.strip()
            m = re.fullmatch(r"(.*?)(?: \(default (.*)\))?", help_line.strip())
            default = m.group(2) or ""
            helped.append((option, "`%s`" % default if default else "", m.group(1)))

        readme = os.path.join(os.path.dirname(harness.HERE), "..", "README.md")
        with open(readme, encoding="utf-8") as f:
            lines = f.read().split("\n")
        at = lines.index("| option | default | help |")
        rows = []
        for line in lines[at + 2:]:
            if not line.startswith("|"):
                break
            option, default, help_text = [cell.strip() for cell in line.strip().strip("|").split("|")]
            rows.append((option.replace("`", ""), default, help_text))
        self.assertEqual(rows, helped)


class RunModes(CliCase):
    def write_legacy(self):
        os.makedirs(os.path.join(self.appdata, "ThermavixPC"))
        for name in ["config.json", "Status.json"]:
            with open(os.path.join(self.appdata, "ThermavixPC", name), "w") as f:
                f.write("{}")

    def test_tray_wins_over_config(self):
        # In tray mode without an icon the panel ends at once and opens no window; the
        # window mode would open one and keep serving.
        # (Without an X display, Wine gives the Windows build no icon either.)
        r = self.run_prog(["-config", "-tray", "-addr", "127.0.0.1:0"], DISPLAY="")
        self.assertEqual(r.returncode, 0, text(r.stderr))
        self.assertRegex(text(r.stdout), r"^Zentrova Helmsdeck at http://127\.0\.0\.1:\d+/\n$")
        self.assertFalse(os.path.exists(self.browser_log))

    def test_startup_wins_over_list_and_only_writes_the_request(self):
        r = self.run_prog(["-list", "-startup"])
        self.assertEqual(r.returncode, 0, text(r.stderr))
        self.assertEqual(r.stdout, b"")
        self.assertEqual(r.stderr, b"")
        self.assertEqual(sorted(os.listdir(self.cfg)), ["start.request"])
        with open(os.path.join(self.cfg, "start.request")) as f:
            stamp = f.read()
        self.assertRegex(stamp, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d)$")

    def test_checkfw_and_readme_never_touch_the_settings(self):
        self.write_legacy()
        for args in (["-checkfw", "missing.bin"], ["-readme"], ["-readme", "-startup"]):
            with self.subTest(args=args):
                self.run_prog(args)
                self.assertFalse(os.path.exists(self.cfg))

    def test_other_modes_carry_the_legacy_settings_over_into_the_chosen_folder(self):
        self.write_legacy()
        r = self.run_prog(["-startup"])
        self.assertEqual(r.returncode, 0, text(r.stderr))
        self.assertEqual(sorted(os.listdir(self.cfg)), ["config.json", "start.request"])

    def test_config_dir_from_the_environment_is_used(self):
        programdata = os.path.join(self.tmp, "programdata")
        r = self.run_prog(["--startup=true"], ProgramData=hostpath(programdata))
        self.assertEqual(r.returncode, 0, text(r.stderr))
        self.assertTrue(os.path.isfile(os.path.join(self.cfg, "start.request")))
        self.assertFalse(os.path.exists(programdata))

    def test_switch_set_to_false_does_not_run_its_mode(self):
        self.run_prog(["-startup=false", "-list"])
        self.assertFalse(os.path.exists(os.path.join(self.cfg, "start.request")))


if __name__ == "__main__":
    unittest.main()
