"""One control panel at a time, and its window: a second start opens a window onto the running
panel through "picker.url", a dead or foreign address there is replaced, `-tray` at sign-in
follows "Run at startup", and windows open in an app-mode browser or else the default browser
(recording stand-ins on PATH)."""
import http.server
import os
import shutil
import socket
import subprocess
import threading
import time
import unittest

import harness
from harness import ON_WINDOWS, TempDirCase, hostpath, posix_only, text
import test_panel as tp

fake_browser = tp.fake_browser


class Instance(TempDirCase):
    def setUp(self):
        super().setUp()
        self.cfg = os.path.join(self.tmp, "settings")
        self.log = os.path.join(self.tmp, "browser.log")
        self.bindir = os.path.join(self.tmp, "bin")
        os.makedirs(self.bindir)

    def browsers(self, *names, broken=()):
        """Puts recording stand-ins of these programs on PATH (and only them)."""
        for name in names:
            os.symlink(os.path.join(fake_browser.DIR, "chromium"), os.path.join(self.bindir, name))
        for name in broken:
            # Found on PATH but cannot be started.
            path = os.path.join(self.bindir, name)
            with open(path, "w") as f:
                f.write("#!/nonexistent/interpreter\n")
            os.chmod(path, 0o755)

    def env(self, **extra):
        # Under Wine the host's PATH stays: Windows programs are not looked up there.
        path = None if ON_WINDOWS else self.bindir
        if ON_WINDOWS:
            extra.setdefault("LOCALAPPDATA", hostpath(harness.user_state_dir(self.cfg)))
        return harness.base_env(self.cfg, PATH=path, TMPDIR=self.tmp, ZH_BROWSER_LOG=self.log,
                                **extra)

    def opened(self, count=1):
        """What the stand-ins were asked to open, once `count` starts were recorded."""
        deadline = time.time() + 10
        while len(fake_browser.read_log(self.log)) < count and time.time() < deadline:
            time.sleep(0.02)
        return fake_browser.read_log(self.log)

    def picker_url(self):
        path = harness.picker_file(self.cfg)
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return f.read()

    def write_picker_url(self, content, path=None):
        path = path or harness.picker_file(self.cfg)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)

    def app_window(self, url):
        return ["--app=" + url, "--window-size=1100,900"]


@posix_only
class WindowAndSingleInstance(Instance):
    def test_a_second_start_opens_a_window_onto_the_first_panel(self):
        self.browsers("chromium")
        first, url = tp.start_panel(self, self.cfg, env=self.env(), window=True)
        self.assertEqual(self.opened(), [("chromium", self.app_window(url))])
        self.assertEqual(self.picker_url(), url)

        second = harness.run(["-config"], env=self.env(), timeout=120)
        self.assertEqual(second.returncode, 0, text(second.stderr))
        self.assertEqual(second.stdout, b"")  # it started no server of its own
        self.assertEqual(self.opened(2), [("chromium", self.app_window(url))] * 2)
        self.assertEqual(self.picker_url(), url)
        self.assertIsNone(first.poll())

    def test_a_dead_foreign_or_outside_address_in_picker_url_is_replaced(self):
        def server(status):
            class Logo(http.server.BaseHTTPRequestHandler):
                def do_GET(self):
                    if status != 200:
                        return self.send_error(status)
                    self.send_response(200)
                    self.send_header("Content-Length", "0")
                    self.end_headers()

                def log_message(self, *args):
                    pass
            s = http.server.HTTPServer(("127.0.0.1", 0), Logo)
            threading.Thread(target=s.serve_forever, daemon=True).start()
            self.addCleanup(s.server_close)
            self.addCleanup(s.shutdown)
            return s.server_address[1]

        foreign, answers = server(404), server(200)
        self.browsers("chromium")
        stale = {
            "dead port": "http://127.0.0.1:%d/" % tp.free_port(),
            "no logo there": "http://127.0.0.1:%d/\n" % foreign,
            "blank": " \n\t",
            # Pages that answer, but are not a panel address on this PC's loopback: another
            # account or program must not get its page shown in a window without address bar.
            "all interfaces": "http://0.0.0.0:%d/" % answers,
            "a path below": "http://127.0.0.1:%d/elsewhere/" % answers,
            "another scheme": "https://127.0.0.1:%d/" % answers,
        }
        for what, content in stale.items():
            with self.subTest(what):
                self.write_picker_url(content)
                if os.path.exists(self.log):
                    os.remove(self.log)
                proc, url = tp.start_panel(self, self.cfg, env=self.env(), window=True)
                self.assertEqual(self.opened(), [("chromium", self.app_window(url))])
                self.assertEqual(self.picker_url(), url)
                tp.stop(proc)

    def test_an_address_in_the_shared_settings_folder_is_not_used(self):
        # Every account can write the settings folder: a panel address there is not this user's.
        self.browsers("chromium")
        other, other_url = tp.start_panel(self, os.path.join(self.tmp, "other"), env=self.env())
        self.write_picker_url(other_url, path=os.path.join(self.cfg, "picker.url"))
        proc, url = tp.start_panel(self, self.cfg, env=self.env(), window=True)
        self.assertNotEqual(url, other_url)
        self.assertEqual(self.opened(), [("chromium", self.app_window(url))])
        self.assertEqual(self.picker_url(), url)

    def test_without_window_nothing_opens_and_nothing_is_recorded(self):
        self.browsers("chromium", "xdg-open")
        proc, url = tp.start_panel(self, self.cfg, env=self.env())
        self.assertEqual(tp.call(url, "/api/ping").body, b"ok")
        self.assertIsNone(self.picker_url())
        self.assertEqual(fake_browser.read_log(self.log), [])
        self.assertTrue(os.path.exists(os.path.join(self.cfg, "start.request")))

    def test_browsers_are_tried_in_order_and_a_failing_one_is_passed_over(self):
        cases = [
            ("all three", ["chromium", "google-chrome", "microsoft-edge", "xdg-open"], [], "chromium"),
            ("chrome or edge", ["microsoft-edge", "google-chrome", "xdg-open"], [], "google-chrome"),
            ("broken chromium", ["google-chrome", "xdg-open"], ["chromium"], "google-chrome"),
        ]
        for what, names, broken, used in cases:
            with self.subTest(what):
                shutil.rmtree(self.bindir)
                os.makedirs(self.bindir)
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.browsers(*names, broken=broken)
                proc, url = tp.start_panel(self, self.cfg, env=self.env(), window=True)
                self.assertEqual(self.opened(), [(used, self.app_window(url))])
                tp.stop(proc)

    def test_without_an_app_browser_the_default_browser_opens_the_page(self):
        self.browsers("xdg-open")
        proc, url = tp.start_panel(self, self.cfg, env=self.env(), window=True)
        self.assertEqual(self.opened(), [("xdg-open", [url])])


class TrayStart(Instance):
    def test_tray_with_run_at_startup_off_ends_at_once(self):
        os.makedirs(self.cfg)
        with open(os.path.join(self.cfg, "startup.json"), "w") as f:
            f.write('{"on":false}')
        r = harness.run(["-tray"], env=self.env(), timeout=120)
        self.assertEqual((r.returncode, r.stdout), (0, b""), text(r.stderr))
        self.assertEqual(sorted(os.listdir(self.cfg)), ["startup.json"])

    @posix_only
    def test_tray_without_an_icon_serves_no_longer_than_its_start(self):
        # Linux has no notification-area icon: the tray instance ends at once and removes the
        # address it recorded.
        r = harness.run(["-tray"], env=self.env(), timeout=120)
        self.assertEqual(r.returncode, 0, text(r.stderr))
        self.assertRegex(text(r.stdout), r"^Zentrova Helmsdeck at http://127\.0\.0\.1:\d+/\n$")
        self.assertIsNone(self.picker_url())
        self.assertTrue(os.path.exists(os.path.join(self.cfg, "start.request")))

    def test_tray_leaves_a_running_panel_alone(self):
        proc, url = tp.start_panel(self, self.cfg, env=self.env())
        self.write_picker_url(url)
        r = harness.run(["-tray"], env=self.env(), timeout=120)
        self.assertEqual((r.returncode, r.stdout), (0, b""), text(r.stderr))
        self.assertEqual(self.picker_url(), url)

    def test_a_taken_address_cannot_start(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            s.listen()
            addr = "127.0.0.1:%d" % s.getsockname()[1]
            r = harness.run(["-config", "-nobrowser", "-addr", addr], env=self.env(), timeout=120)
        self.assertEqual(r.returncode, 1)
        out = text(r.stdout)
        self.assertTrue(out.startswith("cannot start: listen tcp %s: bind: " % addr), out)
        self.assertTrue(out.endswith("\n") and out.count("\n") == 1, out)
        if not ON_WINDOWS:
            self.assertEqual(out, "cannot start: listen tcp %s: bind: address already in use\n" % addr)
        self.assertIsNone(self.picker_url())


@posix_only
class Readme(Instance):
    def test_the_embedded_readme_is_written_to_the_temporary_folder(self):
        self.browsers("xdg-open")
        r = harness.run(["-readme"], env=self.env(), timeout=120)
        self.assertEqual(r.returncode, 0, text(r.stderr))
        copy = os.path.join(self.tmp, "Zentrova Helmsdeck README.html")
        self.assertEqual(self.opened(), [("xdg-open", [copy])])
        with open(copy, "rb") as got, open(os.path.join(tp.BUILT_WEB, "readme.html"), "rb") as want:
            self.assertEqual(got.read(), want.read())
        self.assertEqual(os.stat(copy).st_mode & 0o777, 0o644)

    def test_a_readme_beside_the_program_is_opened_in_place(self):
        prog = os.path.join(self.tmp, "prog")
        os.makedirs(prog)
        exe = os.path.join(prog, "ZentrovaHelmsdeck")
        shutil.copy(harness.program()[0], exe)
        readme = os.path.join(prog, "README.html")
        with open(readme, "w") as f:
            f.write("<p>installed</p>")
        self.browsers("xdg-open")
        r = subprocess.run([exe, "-readme"], env=self.env(), capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, text(r.stderr))
        self.assertEqual(self.opened(), [("xdg-open", [readme])])
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "Zentrova Helmsdeck README.html")))


if __name__ == "__main__":
    unittest.main()
