"""Background pictures end to end: the control panel's picture routes over real HTTP, and the
background service carrying the command out to a simulated display, which keeps what it
stored."""
import json
import os
import zlib

import harness
from harness import wait_until
from jpeg_maker import make
from service_and_panel import ServiceAndPanel, prefixed

SEVEN = '7" display'
NOT_CONNECTED = "the display is not connected"
SEVERAL = "several displays are connected: choose one at the top of the window"
WHICH_MODEL = 'choose which display this is (7" or 3.5") at the top of the window first'


def display(dev, board, port="COM3"):
    return {"id": dev, "port": port, "board": board, "reported": board, "chosen": "", "replied": True,
            "lsync": False, "rev": 0, "ready": True}


class Routes(ServiceAndPanel):
    """The routes alone, against a status.json the test writes."""

    def setUp(self):
        super().setUp()
        self.panel()

    def displays(self, *ds):
        with open(self.file("status.json"), "w") as f:
            json.dump({"time": 0, "display": "", "displays": list(ds), "lhm": True, "sensors": 1,
                       "legacy": False}, f)

    def assertReply(self, reply, status, body):
        self.assertEqual((reply.status, reply.body.decode()), (status, body))

    def test_pictures_are_checked_before_they_are_queued(self):
        self.displays(display("SN-7", "WS7B"), display("SN-3", "SC01", "COM4"))
        baseline = make(1024, 600)
        cases = [
            ("too large", make(1024, 600, size=978945), "SN-7", 400, "picture is too large or empty\n"),
            ("far too large", make(1024, 600, size=3000000), "SN-7", 400, "picture is too large or empty\n"),
            ("too small", baseline[:99], "SN-7", 400, "picture is too large or empty\n"),
            ("empty", b"", "SN-7", 400, "picture is too large or empty\n"),
            ("a PNG", b"\x89PNG\r\n\x1a\n" + bytes(200), "SN-7", 400, "not a JPEG\n"),
            ("progressive", make(1024, 600, progressive=True), "SN-7", 400,
             "the picture must be a 1024x600 baseline JPEG for the %s (got 1024x600)\n" % SEVEN),
            ("wrong size", make(800, 480), "SN-7", 400,
             "the picture must be a 1024x600 baseline JPEG for the %s (got 800x480)\n" % SEVEN),
            ("for the small display", baseline, "SN-3", 400,
             "the picture must be a 480x320 baseline JPEG for the 3.5\" display (got 1024x600)\n"),
            ("no frame header", b"\xff\xd8" + bytes(300), "SN-7", 400,
             "the picture must be a 1024x600 baseline JPEG for the %s (got 0x0)\n" % SEVEN),
            ("unknown display", baseline, "SN-9", 409, NOT_CONNECTED + "\n"),
            ("no display named", baseline, "", 409, SEVERAL + "\n"),
        ]
        for name, body, dev, status, text in cases:
            with self.subTest(name):
                self.assertReply(self.post("/api/wallpaper?dev=" + dev, body), status, text)
        self.assertEqual([f for f in os.listdir(self.cfg) if f.startswith("wallpaper-")], [])

        largest = make(1024, 600, size=978944)
        self.assertReply(self.post("/api/wallpaper?dev=SN-7", largest), 200, "queued")
        with open(self.file("wallpaper-SN-7.jpg"), "rb") as f:
            self.assertEqual(f.read(), largest)
        with open(self.file("wallpaper-SN-7.cmd")) as f:
            self.assertEqual(f.read(), "send")

    def test_which_display_and_the_clear_command(self):
        baseline = make(1024, 600)
        self.assertReply(self.get("/api/wallpaper"), 405, "POST only\n")
        self.assertReply(self.get("/api/wallpaper/clear"), 405, "POST only\n")
        for path in ("/api/wallpaper", "/api/wallpaper/clear"):
            with self.subTest(path):
                self.assertReply(self.post(path, baseline), 409, NOT_CONNECTED + "\n")
        self.displays(display("SN-7", ""))
        for path in ("/api/wallpaper?dev=SN-7", "/api/wallpaper/clear", "/api/wallpaper"):
            with self.subTest(path):
                self.assertReply(self.post(path, baseline), 409, WHICH_MODEL + "\n")
        # With one display and no id, that display.
        self.displays(display("SN:7", "WS7B"))
        self.assertReply(self.post("/api/wallpaper/clear"), 200, "queued")
        with open(self.file("wallpaper-SN_7.cmd")) as f:
            self.assertEqual(f.read(), "clear")


@harness.posix_only
class ToTheDisplay(ServiceAndPanel):
    def setUp(self):
        super().setUp()
        self.display = self.sim()
        self.dev = self.service(self.display)
        self.panel()
        self.wait_ready(self.dev)

    def picture_status(self):
        return (self.display_status(self.dev) or {}).get("wp")

    def wait_state(self, state, timeout=30):
        self.assertTrue(wait_until(lambda: (self.picture_status() or {}).get("state") == state, timeout=timeout),
                        self.picture_status())
        return self.picture_status()

    def test_picture_reaches_the_display_and_the_tiles_pause_meanwhile(self):
        picture = make(1024, 600)
        seen = []

        def progress():
            st = self.picture_status()
            if st and (not seen or seen[-1] != (st["state"], st["pct"])):
                seen.append((st["state"], st["pct"]))
            return st and st["state"] != "sending"

        self.assertEqual(self.post("/api/wallpaper?dev=" + self.dev, picture).body, b"queued")
        self.assertTrue(wait_until(progress, timeout=60, step=0.02), seen)
        self.assertEqual(self.display.picture, picture)
        st = self.picture_status()
        self.assertEqual((st["state"], st["pct"], st["msg"]), ("done", 100, "picture is on the display"))
        self.assertGreater(st["done"], 0)
        self.assertTrue(any(s == "sending" and 0 < p < 100 for s, p in seen), seen)
        self.assertFalse(os.path.exists(self.file("wallpaper-" + self.dev.replace("/", "_") + ".cmd")))

        # No tile line between the first and the last picture message; they resume after.
        self.assertTrue(self.display.wait_for(lambda ls: ls.index("#WE") < len(ls) - 1 and
                                              prefixed(ls[ls.index("#WE"):], "#SV,"), timeout=10))
        lines = self.display.lines()
        begin, end = next(i for i, l in enumerate(lines) if l.startswith("#WB,")), lines.index("#WE")
        self.assertEqual([l for l in lines[begin:end + 1] if not l.startswith("#W")], [])
        self.assertEqual(len(prefixed(lines[begin:end], "#WD,")), (len(picture) + 149) // 150)

        # Removing it.
        self.assertEqual(self.post("/api/wallpaper/clear?dev=" + self.dev).body, b"queued")
        self.assertTrue(wait_until(lambda: (self.picture_status() or {}).get("msg") ==
                                   "picture removed from the display", timeout=20), self.picture_status())
        self.assertIsNone(self.display.picture)

    def test_display_error_is_shown(self):
        self.display.command("wperr crc we")
        self.post("/api/wallpaper?dev=" + self.dev, make(1024, 600))
        st = self.wait_state("error")
        self.assertEqual(st["msg"], "transfer was corrupted (checksum mismatch) - try again")
        self.assertIsNone(self.display.picture)

    def test_picture_posted_during_a_transfer_is_sent_after_it(self):
        first, second = make(1024, 600), make(1024, 600, size=30000)
        self.post("/api/wallpaper?dev=" + self.dev, first)
        self.assertTrue(self.display.wait_for(lambda ls: len(prefixed(ls, "#WD,")) >= 5, timeout=20))
        self.assertEqual(self.post("/api/wallpaper?dev=" + self.dev, second).body, b"queued")
        self.assertTrue(wait_until(lambda: self.display.wp_pictures == 2, timeout=60))
        self.assertEqual(self.display.picture, second)
        self.assertEqual(prefixed(self.display.lines(), "#WB,"),
                         ["#WB,%d,%08x" % (len(p), zlib.crc32(p)) for p in (first, second)])


if __name__ == "__main__":
    import unittest
    unittest.main()
