"""Firmware files through the real program: `-checkfw` as the installer build runs it, and the
control panel's upload and included-firmware routes, with images from the fw_image builder."""
import json
import os
import re
import shutil
import tempfile
import unittest

import harness
from harness import hostpath, read_line, stop, text
from test_panel import call


def make_image(path, kind, *opts):
    """Writes a firmware image with the test image builder (fw_image.h)."""
    r = harness.run([kind, hostpath(path)] + list(opts), name="fw_image")
    if r.returncode != 0:
        raise AssertionError("fw_image failed: %s" % text(r.stderr))
    return path


class CheckFW(harness.TempDirCase):
    def test_one_good_and_one_damaged_file(self):
        good = make_image(os.path.join(self.tmp, "Thermavix_7inch_v1.2.3.bin"), "display", "ver=1.2.3")
        bad = make_image(os.path.join(self.tmp, "broken.bin"), "display", "damage")
        ctrl = make_image(os.path.join(self.tmp, "ThermavixController_v1.3.0.bin"), "ctrl")
        r = harness.run(["-checkfw", hostpath(good), hostpath(bad), hostpath(ctrl)],
                        config_dir=os.path.join(self.tmp, "settings"))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(text(r.stdout).splitlines(), [
            '{"file":"Thermavix_7inch_v1.2.3.bin","kind":"display","board":"WS7B","version":"1.2.3"}',
            '{"file":"ThermavixController_v1.3.0.bin","kind":"controller","board":"","version":"1.3.0"}',
        ])
        self.assertEqual(text(r.stderr),
                         "FAIL: broken.bin failed the checks: Application image: "
                         "image checksum is wrong (file damaged)\n")

    def test_all_good_or_none_given_exits_0(self):
        good = make_image(os.path.join(self.tmp, "a.bin"), "display", "board=SC01")
        for args in ([hostpath(good)], []):
            with self.subTest(args=args):
                r = harness.run(["-checkfw"] + args, config_dir=os.path.join(self.tmp, "settings"))
                self.assertEqual(r.returncode, 0, text(r.stderr))
                self.assertEqual(r.stderr, b"")
                self.assertEqual(len(text(r.stdout).splitlines()), len(args))

    def test_unreadable_file_fails(self):
        r = harness.run(["-checkfw", hostpath(os.path.join(self.tmp, "missing.bin"))])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b"")
        self.assertRegex(text(r.stderr), r"^FAIL: open .*missing\.bin: .+\n$")


class FirmwareRoutes(unittest.TestCase):
    """One panel for the class, with its included-firmware folder; every test starts from an
    empty settings folder."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="zh-fw-")
        cls.cfg = os.path.join(cls.tmp, "settings")
        cls.bundled = os.path.join(cls.tmp, "bundled")
        os.makedirs(cls.bundled)
        for name, kind, opts in [
            ("Thermavix_7inch_v1.9.0.bin", "display", ["ver=1.9.0"]),
            ("Thermavix_7inch_v1.10.0.bin", "display", ["ver=1.10.0"]),
            ("Thermavix_3.5inch_v1.0.20.bin", "display", ["board=SC01", "ver=1.0.20"]),
            ("Thermavix_9inch_v1.0.0.bin", "display", ["board=XX99"]),
            ("ThermavixController_v1.3.0.bin", "ctrl", []),
        ]:
            make_image(os.path.join(cls.bundled, name), kind, *opts)
        env = harness.base_env(cls.cfg, VX_BUNDLED_DIR=hostpath(cls.bundled))
        cls.proc = harness.start(["-config", "-nobrowser", "-file", hostpath(os.path.join(cls.tmp, "none.json"))], env=env)
        line = read_line(cls.proc)
        m = re.fullmatch(r"Zentrova Helmsdeck at (http://127\.0\.0\.1:\d+/)", line)
        if not m:
            stop(cls.proc)
            raise AssertionError("the panel did not start: %r" % line)
        cls.url = m.group(1)

    @classmethod
    def tearDownClass(cls):
        stop(cls.proc)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        shutil.rmtree(self.cfg, ignore_errors=True)
        os.makedirs(self.cfg)

    def call(self, path, method="GET", body=None, headers=None):
        r = call(self.url, path, method=method, body=body, headers=headers)
        if r.status == 200:
            self.assertEqual(r.headers.get("content-type"), "application/json")
        self.assertEqual(r.headers.get("cache-control"), "no-store")
        return r

    def selected(self, name="selected.bin"):
        return os.path.join(self.cfg, "firmware", name)

    def test_bundled_lists_the_newest_per_board(self):
        r = self.call("/api/firmware/bundled")
        self.assertEqual(r.json(), [
            {"file": "ThermavixController_v1.3.0.bin", "kind": "controller", "board": "", "version": "1.3.0"},
            {"file": "Thermavix_3.5inch_v1.0.20.bin", "kind": "display", "board": "SC01", "version": "1.0.20"},
            {"file": "Thermavix_7inch_v1.10.0.bin", "kind": "display", "board": "WS7B", "version": "1.10.0"},
        ])

    def test_bundled_selection(self):
        for name in ("../bundled/Thermavix_7inch_v1.10.0.bin", "Thermavix_7inch_v1.9.0.bin",
                     "Thermavix_9inch_v1.0.0.bin", ""):
            with self.subTest(name=name):
                r = self.call("/api/firmware/bundled?file=" + name, "POST")
                self.assertEqual((r.status, r.body), (404, b"no such bundled firmware\n"))
        self.assertFalse(os.path.exists(self.selected()))

        r = self.call("/api/firmware/bundled?file=Thermavix_7inch_v1.10.0.bin", "POST")
        self.assertEqual(r.status, 200, r.body)
        self.assertTrue(r.json()["ok"])
        with open(self.selected(), "rb") as a, open(os.path.join(self.bundled, "Thermavix_7inch_v1.10.0.bin"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        got = self.call("/api/firmware").json()
        self.assertEqual((got["ok"], got["name"], got["version"], got["board"]),
                         (True, "Thermavix_7inch_v1.10.0.bin", "1.10.0", "WS7B"))

        r = self.call("/api/firmware/bundled?file=ThermavixController_v1.3.0.bin", "POST")
        self.assertTrue(r.json()["ok"])
        self.assertEqual(self.call("/api/ctrl/firmware").json()["version"], "1.3.0")

    def test_display_upload_sizes(self):
        empty = {"ok": False, "size": 0, "checks": []}
        self.assertEqual(self.call("/api/firmware").json(), empty)
        good = make_image(os.path.join(self.tmp, "up.bin"), "display")
        with open(good, "rb") as f:
            data = f.read()
        r = self.call("/api/firmware", "POST", data, {"X-Filename": "C:\\Users\\me\\Thermavix_7inch_v1.2.3.bin"})
        self.assertEqual(r.json()["name"], "Thermavix_7inch_v1.2.3.bin")
        self.assertTrue(r.json()["ok"])
        with open(self.selected("selected.name")) as f:
            self.assertEqual(f.read(), "Thermavix_7inch_v1.2.3.bin")

        # One byte past the firmware area is still read and judged by its checks.
        r = self.call("/api/firmware", "POST", b"\xff" * 15728641)
        self.assertEqual(r.json()["checks"], [{"name": "File size", "ok": False,
                                               "detail": "15728641 bytes is larger than the display's firmware area"}])
        self.assertEqual(r.json()["name"], ".")
        # A refused upload also clears the selection.
        self.assertFalse(os.path.exists(self.selected()))
        self.assertEqual(self.call("/api/firmware").json(), empty)

        self.call("/api/firmware", "POST", data)
        r = self.call("/api/firmware", "POST", b"\xff" * 15728642)
        self.assertEqual(r.json(), {"ok": False, "size": 15728642, "checks": [
            {"name": "File size", "ok": False, "detail": "file is too large to be display firmware"}]})
        self.assertTrue(os.path.exists(self.selected()))

    def test_controller_upload_sizes(self):
        self.assertEqual(self.call("/api/ctrl/firmware").json(), {"ok": False, "size": 0, "checks": []})
        r = self.call("/api/ctrl/firmware", "POST", b"\0" * 245762)
        self.assertEqual(r.json(), {"ok": False, "size": 245762, "checks": [
            {"name": "File size", "ok": False, "detail": "file is larger than the controller's firmware area (240 KB)"}]})
        r = self.call("/api/ctrl/firmware", "POST", b"\0" * 245761, {"X-Filename": "c.bin"})
        self.assertEqual(r.json()["checks"], [{"name": "File size", "ok": False,
                                               "detail": "245761 bytes is larger than the controller's firmware area (240 KB)"}])
        self.assertFalse(os.path.exists(self.selected("controller.bin")))


if __name__ == "__main__":
    unittest.main()
