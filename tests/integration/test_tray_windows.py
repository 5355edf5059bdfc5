"""The control panel's notification-area icon under Wine: the hidden icon window is found by its
class and driven with the messages the shell and the user send (tests/tools/tray_driver.cpp).
A click opens the app window through a recording browser only when no page pings; Exit removes
the icon, deletes picker.url and ends the panel; the shell's restart broadcast is taken in
stride. Needs an X display for Wine's windows (the test command runs these under Xvfb)."""
import os
import re
import shutil
import subprocess
import unittest
import urllib.request

import harness
from harness import ON_WINDOWS, TempDirCase, hostpath, read_line, stop, text, wait_until

needs_wine_desktop = unittest.skipUnless(
    ON_WINDOWS and os.environ.get("DISPLAY"), "drives the Windows icon under Wine with an X display")


def driver(command, marker):
    """(exit status, what the driver printed). The driver always prints a line; a run without
    one did not get to its end under Wine (a start refused on a busy machine) and is made again,
    a few times, before its error output is returned in place of the line."""
    cmd = [harness.WINE, os.path.join(harness.BUILD_DIR, "tray_driver.exe"), command, marker]
    for _ in range(3):
        r = subprocess.run(cmd, capture_output=True, timeout=120, env=harness.base_env())
        said = text(r.stdout).strip()
        if said:
            return r.returncode, said
    return r.returncode, "no output; error output: " + text(r.stderr)[-2000:]


@needs_wine_desktop
class TrayIcon(TempDirCase):
    def setUp(self):
        super().setUp()
        self.cfg = os.path.join(self.tmp, "settings")
        self.log = os.path.join(self.tmp, "browser.log")
        # The panel looks for Chrome under LOCALAPPDATA: put the recording browser there.
        apps = os.path.join(self.tmp, "apps")
        chrome = os.path.join(apps, "Google", "Chrome", "Application")
        os.makedirs(chrome)
        shutil.copy(os.path.join(harness.BUILD_DIR, "tray_driver.exe"),
                    os.path.join(chrome, "chrome.exe"))
        self.env = harness.base_env(self.cfg, LOCALAPPDATA=hostpath(apps),
                                    ZH_BROWSER_LOG=hostpath(self.log))
        # Other tests' panels may show icons at the same time: this panel runs from a folder of
        # its own, by which the driver tells its icon window from theirs.
        bindir = os.path.join(self.tmp, "bin")
        os.makedirs(bindir)
        shutil.copy(os.path.join(harness.BUILD_DIR, "ZentrovaHelmsdeck.exe"), bindir)
        self.marker = os.path.basename(self.tmp)
        self.proc = harness.start(["-tray", "-file", hostpath(harness.lhm_fixtures()[0])],
                                  env=self.env, name=os.path.join(bindir, "ZentrovaHelmsdeck"))
        self.addCleanup(stop, self.proc)
        line = read_line(self.proc)
        m = re.fullmatch(r"Zentrova Helmsdeck at (http://127\.0\.0\.1:\d+/)", line)
        self.assertIsNotNone(m, (line, self.proc.poll()))
        self.url = m.group(1)
        self.assertEqual(driver("find", self.marker), (0, "ok"))

    def opened(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8-sig") as f:
            return [line.rstrip("\n").split("\t") for line in f if line.strip()]

    def get(self, path):
        with urllib.request.urlopen(self.url + path.lstrip("/"), timeout=20) as r:
            return r.read()

    def picker_url(self):
        path = os.path.join(self.tmp, "apps", "Zentrova Helmsdeck", "picker.url")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return f.read()

    def test_click_opens_only_without_a_pinging_page_and_exit_ends_everything(self):
        # Started at sign-in: the icon and no window.
        self.assertEqual(self.opened(), [])
        self.assertEqual(self.picker_url(), self.url)

        # No page pings: a click opens the app window.
        self.assertEqual(driver("click", self.marker), (0, "ok"))
        want = ["chrome", "--app=" + self.url, "--window-size=1100,900"]
        self.assertTrue(wait_until(lambda: self.opened() == [want], timeout=30), self.opened())

        # A page pings: clicking and the menu's Open do nothing.
        self.get("/api/ping")
        self.assertEqual(driver("click", self.marker), (0, "ok"))
        self.assertEqual(driver("open", self.marker), (0, "ok"))
        self.assertEqual(self.opened(), [want])

        # The shell restarts: the icon is added again and the panel goes on serving.
        self.assertEqual(driver("taskbar", self.marker), (0, "ok"))
        self.get("/api/ping")
        self.assertIsNone(self.proc.poll())

        # Twice minimised: served both times (the balloon shows once; the unit tests look at the
        # icon record).
        for _ in range(2):
            req = urllib.request.Request(self.url + "api/minimized", method="POST", data=b"",
                                         headers={"Sec-Fetch-Site": "same-origin"})
            with urllib.request.urlopen(req, timeout=20) as r:
                self.assertEqual(r.status, 200)

        # Exit: the icon goes, then picker.url, then the panel ends.
        self.assertEqual(driver("exit", self.marker), (0, "ok"))
        self.proc.wait(60)
        self.assertEqual(self.proc.returncode, 0, text(self.proc.stderr.read()))
        self.assertIsNone(self.picker_url())
        self.assertEqual(driver("click", self.marker)[1], "no icon window")


@unittest.skipUnless(ON_WINDOWS, "looks at the Windows programs' resources")
class ProgramResources(TempDirCase):
    """Both Windows programs carry icon group 1 with the nine sizes and a version resource."""

    def resources(self, exe, *args):
        r = subprocess.run(["wrestool", *args, exe], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, text(r.stderr))
        return r.stdout

    def test_icon_sizes_and_version(self):
        for name in ("ZentrovaHelmsdeck.exe", "ZentrovaHelmsdeckBackground.exe"):
            exe = os.path.join(harness.BUILD_DIR, name)
            with self.subTest(name):
                group = os.path.join(self.tmp, name + ".ico")
                with open(group, "wb") as f:
                    f.write(self.resources(exe, "-x", "--type=group_icon", "--name=1"))
                r = subprocess.run(["icotool", "-l", group], capture_output=True, timeout=60)
                sizes = sorted((int(w), int(d)) for w, d in re.findall(
                    r"--width=(\d+) --height=\d+ --bit-depth=(\d+)", text(r.stdout)))
                self.assertEqual(sizes, [(n, 32) for n in (16, 20, 24, 32, 40, 48, 64, 128, 256)])
                version = self.resources(exe, "-x", "--raw", "--type=version").decode("utf-16-le", "replace")
                for value in ("Zentrova Helmsdeck", "1.0.0", "ZentrovaHelmsdeck.exe"):
                    self.assertIn(value, version)


if __name__ == "__main__":
    unittest.main()
