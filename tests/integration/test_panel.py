"""The control panel's web server as the page and other clients reach it: the real
`-config -nobrowser` process, the LibreHardwareMonitor stand-in and a settings folder in a
temporary directory, checked over real HTTP."""
import concurrent.futures
import http.client
import json
import os
import re
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time
import unittest

import harness
from harness import read_line, stop, wait_until
from harness import ON_WINDOWS, hostpath, posix_only, text
from lhm_server import LhmServer

sys.path.insert(0, os.path.join(harness.TOOLS, "fake-browser"))
import fake_browser  # noqa: E402

sys.path.insert(0, os.path.join(harness.TOOLS, "fake-windows-tools"))
import record_tool  # noqa: E402

REPO = os.path.dirname(os.path.dirname(harness.HERE))
WEB = os.path.join(REPO, "src", "panel", "web")
# The page and the read-me are put together by the build.
BUILT_WEB = os.path.join(harness.BUILD_DIR, "web")
FONTS = os.path.join(REPO, "node_modules", "@fontsource")
FIXTURE = os.path.join(harness.FIXTURES, "lhm",
                       "lhm-0.9.6-amd7800x3d-rtx4080super-nct6687d-quadro-nvme-de.json")
AUTO_KEYS = ["CPU", "GPU", "GPUHOT", "GPUMEM", "MB", "VRM", "MEM", "DRV", "PWR"]
NOT_FOUND = b"404 page not found\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_panel(case, config_dir, args=(), env=None, window=False):
    """Starts a control panel and returns (process, its URL); it is ended when the test ends."""
    argv = ["-config"] + ([] if window else ["-nobrowser"]) + list(args)
    proc = harness.start(argv, env=env or harness.base_env(config_dir))
    case.addCleanup(stop, proc)
    line = read_line(proc)
    m = re.fullmatch(r"Zentrova Helmsdeck at (http://127\.0\.0\.1:\d+/)", line)
    if not m:
        stop(proc)
        raise AssertionError("the panel did not start: %r %r" % (line, text(proc.stderr.read())))
    return proc, m.group(1)


class Reply:
    def __init__(self, resp, body):
        self.status = resp.status
        self.headers = {k.lower(): v for k, v in resp.getheaders()}
        self.body = body

    def json(self):
        return json.loads(self.body)


def call(url, path, method="GET", body=None, headers=None, conn=None):
    """One request to the panel at `url`; a given connection is reused (keep-alive)."""
    m = re.match(r"http://([^/:]+):(\d+)/", url)
    c = conn or http.client.HTTPConnection(m.group(1), int(m.group(2)), timeout=30)
    try:
        c.request(method, path, body=body, headers=headers or {})
        resp = c.getresponse()
        return Reply(resp, resp.read())
    finally:
        if conn is None:
            c.close()


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f)


def heartbeat(config_dir, age=0, **fields):
    """agent.json as the background service writes it, `age` seconds old."""
    write_json(os.path.join(config_dir, "agent.json"),
               dict({"time": int(time.time()) - age, "active": True, "user": "SYSTEM"}, **fields))


class PanelCase(unittest.TestCase):
    """One panel for the whole class, against the LibreHardwareMonitor stand-in; every test
    starts from an empty settings folder."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="zh-panel-")
        cls.cfg = os.path.join(cls.tmp, "settings")
        with open(FIXTURE, "rb") as f:
            cls.lhm = LhmServer(f.read()).start()
        cls.env = harness.base_env(cls.cfg, PATH=cls.path(), TMPDIR=cls.tmp,
                                   ZH_BROWSER_LOG=os.path.join(cls.tmp, "browser.log"),
                                   **harness.fake_tools_env(os.path.join(cls.tmp, "tools.log")))
        cls.proc = harness.start(["-config", "-nobrowser", "-lhm", cls.lhm.url], env=cls.env)
        line = read_line(cls.proc)
        m = re.fullmatch(r"Zentrova Helmsdeck at (http://127\.0\.0\.1:(\d+)/)", line)
        if not m:
            cls.tearDownClass()
            raise AssertionError("the panel did not start: %r" % line)
        cls.url, cls.port = m.group(1), int(m.group(2))

    @classmethod
    def path(cls):
        bindir = os.path.join(cls.tmp, "bin")
        os.makedirs(bindir, exist_ok=True)
        for name in ("xdg-open", "chromium"):
            os.symlink(os.path.join(fake_browser.DIR, "chromium"), os.path.join(bindir, name))
        return bindir + os.pathsep + os.environ.get("PATH", "")

    @classmethod
    def tearDownClass(cls):
        stop(cls.proc)
        cls.lhm.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        shutil.rmtree(self.cfg, ignore_errors=True)
        os.makedirs(self.cfg)
        for log in ("browser.log", "tools.log"):
            if os.path.exists(os.path.join(self.tmp, log)):
                os.remove(os.path.join(self.tmp, log))
        self.lhm.reset()

    def get(self, path, **kw):
        return call(self.url, path, **kw)

    def post(self, path, body=b"", **kw):
        return call(self.url, path, method="POST", body=body, **kw)

    def file(self, name):
        return os.path.join(self.cfg, name)

    def read(self, name):
        with open(self.file(name), encoding="utf-8") as f:
            return f.read()

    def browser_log(self):
        return fake_browser.read_log(os.path.join(self.tmp, "browser.log"))

    def assertText(self, reply, status, body):
        self.assertEqual((reply.status, reply.body), (status, body))
        if status != 200:
            self.assertEqual(reply.headers.get("content-type"), "text/plain; charset=utf-8")

    def tool_runs(self):
        """The system's tools the panel ran (recording stand-ins answer in their place)."""
        return record_tool.read_log(os.path.join(self.tmp, "tools.log"))

class StaticContent(PanelCase):
    def source(self, *parts):
        with open(os.path.join(*parts), "rb") as f:
            return f.read()

    def test_page_readme_and_logos_are_the_embedded_files(self):
        cases = [
            ("/", BUILT_WEB, "page.html", "text/html; charset=utf-8", "no-store"),
            ("/readme", BUILT_WEB, "readme.html", "text/html; charset=utf-8", None),
            ("/logo.svg", WEB, "logo.svg", "image/svg+xml", "max-age=3600"),
            ("/logo.png", WEB, "logo.png", "image/png", "max-age=3600"),
        ]
        for path, folder, name, ctype, cache in cases:
            with self.subTest(path):
                r = self.get(path)
                self.assertEqual(r.status, 200)
                self.assertEqual(r.headers.get("content-type"), ctype)
                self.assertEqual(r.headers.get("cache-control"), cache)
                self.assertEqual(r.body, self.source(folder, name))

    def test_the_bitmap_logo_is_128_by_128_rgba(self):
        png = self.get("/logo.png").body
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        width, height, depth, color = struct.unpack(">IIBB", png[16:26])
        self.assertEqual((width, height, depth, color), (128, 128, 8, 6))
        self.assertIn(b'fill="#fff"', self.get("/logo.svg").body)

    def test_fonts_are_found_by_the_last_path_element(self):
        fonts = {
            "lato-latin-400-normal.woff2": ("lato/files", 23580),
            "lato-latin-700-normal.woff2": ("lato/files", 23040),
            "montserrat-latin-600-normal.woff2": ("montserrat/files", 18688),
            "montserrat-latin-700-normal.woff2": ("montserrat/files", 18824),
            "Lato-OFL.txt": ("lato/LICENSE", 6074),
            "Montserrat-OFL.txt": ("montserrat/LICENSE", 4509),
        }
        for name, (src, size) in fonts.items():
            for path in ("/fonts/" + name, "/fonts/x/y/" + name):
                with self.subTest(path):
                    r = self.get(path)
                    self.assertEqual(r.status, 200)
                    self.assertEqual(len(r.body), size)
                    origin = os.path.join(FONTS, src, name) if src.endswith("files") else \
                        os.path.join(FONTS, src)
                    self.assertEqual(r.body, self.source(origin))
                    self.assertEqual(r.headers["content-type"],
                                     "font/woff2" if name.endswith(".woff2")
                                     else "text/plain; charset=utf-8")
                    self.assertEqual(r.headers["cache-control"], "max-age=86400")

    def test_unknown_paths_get_404(self):
        for path in ("/index.html", "/api", "/api/state/", "/readme/", "/api/ping/x", "/fonts/",
                     "/fonts/lato-latin-900-normal.woff2", "/fonts/../logo.png",
                     "/assets/fonts/Lato-OFL.txt"):
            with self.subTest(path):
                self.assertText(self.get(path), 404, NOT_FOUND)


class CoreApi(PanelCase):
    def test_ping_and_minimized_answer_ok(self):
        for path in ("/api/ping", "/api/minimized"):
            with self.subTest(path):
                self.assertEqual((self.get(path).status, self.get(path).body), (200, b"ok"))

    def test_config_saves_a_layout_per_display(self):
        self.assertText(self.get("/api/config"), 405, b"POST only\n")
        slots = [{"enabled": True, "label": " CPU, \u00b0C ", "sensor": "auto:CPU",
                  "unit": "\u00b0c", "dec": 5, "warn": -3}] + [{}] * 9
        r = self.post("/api/config?dev=SN-A%3AB", json.dumps({"slots": slots}).encode())
        self.assertText(r, 200, b"saved")
        saved = json.loads(self.read("config-SN-A_B.json"))
        self.assertEqual(saved["version"], 1)
        self.assertEqual(len(saved["slots"]), 9)
        self.assertEqual(saved["slots"][0], {"enabled": True, "simple": False, "label": "CPU C",
                                             "sensor": "auto:CPU", "unit": "C", "dec": -1,
                                             "warn": 0})
        self.assertFalse(os.path.exists(self.file("config.json")))
        state = self.get("/api/state?dev=SN-A:B").json()
        self.assertEqual((state["dev"], state["saved"], state["config"]),
                         ("SN-A:B", True, saved))

    def test_an_empty_layout_stores_nine_hidden_tiles(self):
        self.assertText(self.post("/api/config", b"{}"), 200, b"saved")
        with open(self.file("config.json"), encoding="utf-8") as f:
            raw = f.read()
        self.assertTrue(raw.startswith('{\n  "version": 1,\n  "slots": [\n    {\n'), raw)
        empty = {"enabled": False, "simple": False, "label": "", "sensor": "", "unit": "",
                 "dec": 0, "warn": 0}
        self.assertEqual(json.loads(raw), {"version": 1, "slots": [empty] * 9})

    def test_parallel_saves_of_one_layout_all_succeed(self):
        # 1,500 saves from 32 clients at once: no save may fail and the file must always read
        # back whole.
        def saver(k, results):
            c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
            try:
                for i in range(k, 1500, 32):
                    label = "T%d" % i
                    body = json.dumps({"slots": [{"enabled": True, "label": label}]}).encode()
                    results.append(call(self.url, "/api/config", method="POST", body=body, conn=c))
            finally:
                c.close()
        results = []
        threads = [threading.Thread(target=saver, args=(k, results)) for k in range(32)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(len(results), 1500)
        self.assertEqual([(r.status, r.body) for r in results if (r.status, r.body) != (200, b"saved")], [])
        saved = json.loads(self.read("config.json"))
        self.assertRegex(saved["slots"][0]["label"], r"^T\d+$")
        self.assertEqual(sorted(os.listdir(self.cfg)), ["config.json"])

    def test_layout_documents_over_64_kib_are_refused(self):
        at_limit = b"{}" + b" " * (65536 - 2)
        self.assertText(self.post("/api/config", at_limit), 200, b"saved")
        os.remove(self.file("config.json"))
        r = self.post("/api/config", at_limit + b" ")
        self.assertEqual(r.status, 400)
        self.assertFalse(os.path.exists(self.file("config.json")))
        for bad in (b"", b"{", b'{"slots": 5}', b"[1]"):
            with self.subTest(bad):
                r = self.post("/api/config", bad)
                self.assertEqual(r.status, 400)
                self.assertTrue(r.body.endswith(b"\n") and len(r.body) > 1, r.body)
        self.assertFalse(os.path.exists(self.file("config.json")))

    def test_board_choices(self):
        ok = self.post("/api/board", b'{"id":"X","board":"WS7B"}')
        self.assertEqual((ok.status, ok.body), (200, b'{"ok":true}\n'))
        self.assertEqual(ok.headers["content-type"], "application/json")
        self.assertEqual(json.loads(self.read("boards.json")), {"X": "WS7B"})
        self.post("/api/board", b'{"id":"Y","board":"SC01"}')
        self.assertEqual(self.post("/api/board", b'{"id":"X","board":""}').body, b'{"ok":true}\n')
        self.assertEqual(json.loads(self.read("boards.json")), {"Y": "SC01"})
        for bad in (b'{"id":"X","board":"ABCD"}', b'{"id":"X","board":"ws7b"}',
                    b'{"id":"","board":"WS7B"}', b'{"board":"WS7B"}', b'{"id":5}', b"nonsense"):
            with self.subTest(bad):
                self.assertText(self.post("/api/board", bad), 400, b"bad request\n")
        self.assertText(self.get("/api/board"), 400, b"bad request\n")
        self.assertEqual(json.loads(self.read("boards.json")), {"Y": "SC01"})

    def test_run_at_startup(self):
        self.assertEqual(self.get("/api/startup").body, b'{"ok":true,"on":true}\n')
        r = self.post("/api/startup", b'{"on":false}')
        self.assertEqual((r.status, r.body), (200, b'{"ok":true,"on":false}\n'))
        self.assertEqual(self.read("startup.json"), '{"on":false}')
        self.assertEqual(self.get("/api/startup").body, b'{"ok":true,"on":false}\n')
        for bad in (b"{", b'{"on":"yes"}', b"[true]"):
            with self.subTest(bad):
                self.assertText(self.post("/api/startup", bad), 400, b"bad request\n")
        self.assertEqual(self.post("/api/startup", b'{"on":true}').body, b'{"ok":true,"on":true}\n')
        # Each switch clears the sign-in entry older versions made for themselves (on Windows).
        # On Linux systemctl is asked whether systemd runs, and as it does not (the stand-in
        # answers so), only the switch file changes.
        clear = ("reg", ["delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                         "/v", "Zentrova Helmsdeck", "/f"])
        if ON_WINDOWS:
            self.assertEqual(self.tool_runs(), [clear, clear])
        else:
            self.assertEqual({(tool, tuple(args)) for tool, args in self.tool_runs()},
                             {("systemctl", ("is-system-running",))})

    @posix_only
    def test_openurl_opens_only_the_two_known_pages(self):
        self.assertEqual(self.get("/api/openurl?to=lhm").body, b'{"ok":true}\n')
        self.assertEqual(self.get("/api/openurl?to=openrgb").body, b'{"ok":true}\n')
        for bad in ("?to=https://example.com", "?to=", ""):
            with self.subTest(bad):
                self.assertText(self.get("/api/openurl" + bad), 400, b"unknown link\n")
        deadline = time.time() + 10
        while len(self.browser_log()) < 2 and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(sorted(self.browser_log()), [
            ("xdg-open", ["https://github.com/LibreHardwareMonitor/LibreHardwareMonitor/releases"]),
            ("xdg-open", ["https://openrgb.org/releases.html"]),
        ])


class ServiceRequests(PanelCase):
    NOT_RUNNING = ("The Zentrova Helmsdeck background service is not running, so it cannot %s "
                   "without a Windows prompt.")

    def test_lhm_install_writes_the_request_for_a_live_service(self):
        self.assertText(self.get("/api/lhm/install"), 405, b"POST only\n")
        heartbeat(self.cfg)
        r = self.post("/api/lhm/install")
        self.assertEqual(r.body, b'{"ok":true}\n')
        self.assertRegex(self.read("lhm.request"),
                         r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d)$")

    @unittest.skipIf(ON_WINDOWS, "POSIX modes")
    def test_request_files_are_opened_to_every_account(self):
        # The panel of any signed-in account writes them, and the next account's panel must be
        # able to replace them: read and write for all, whatever the writer's umask.
        heartbeat(self.cfg)
        self.assertEqual(self.post("/api/lhm/install").body, b'{"ok":true}\n')
        self.assertEqual(self.post("/api/openrgb/install").body, b'{"ok":true}\n')
        self.assertEqual(self.post("/api/openrgb/start").body, b'{"ok":true}\n')
        for name in ("lhm.request", "openrgb.request", "start.request"):
            with self.subTest(name):
                self.assertEqual(os.stat(self.file(name)).st_mode & 0o7777, 0o666)

    def test_lhm_install_without_a_live_service(self):
        for stale in (None, 11):
            with self.subTest(agent_age=stale):
                if stale is not None:
                    heartbeat(self.cfg, age=stale)
                r = self.post("/api/lhm/install")
                self.assertEqual(r.json(), {"ok": False, "agent": False,
                                            "error": self.NOT_RUNNING % "install the hardware monitor"})
                self.assertFalse(os.path.exists(self.file("lhm.request")))

    def test_hwstart_without_a_live_service_asks_for_the_prompt(self):
        heartbeat(self.cfg, age=30)
        r = self.get("/api/hwstart")
        self.assertEqual(r.json(), {"ok": False, "agent": False,
                                    "errors": [self.NOT_RUNNING % "start LibreHardwareMonitor"]})
        self.assertFalse(os.path.exists(self.file("start.request")))

    def test_a_refused_elevation_prompt_is_reported_with_the_commands_output(self):
        # On Windows the stand-in of PowerShell answers like a refused prompt; elsewhere there
        # is no such prompt.
        words = ("The operation was canceled by the user." if ON_WINDOWS
                 else "elevated task start: not available on this system")
        for path, key in (("/api/hwstart?elevate=1", "errors"), ("/api/lhm/install?elevate=1", "error")):
            with self.subTest(path):
                proc, url = start_panel(self, self.cfg, ["-lhm", self.lhm.url],
                                        env=dict(self.env, ZH_FAKE_POWERSHELL_EXIT="1",
                                                 ZH_FAKE_POWERSHELL_OUTPUT="The operation was canceled by the user.\r\n"))
                r = call(url, path, method="POST")
                msg = "could not start the background service: " + words
                self.assertEqual(r.json(), {"ok": False, key: [msg] if key == "errors" else msg})
                stop(proc)
        runs = [args for tool, args in self.tool_runs() if tool == "powershell"]
        if not ON_WINDOWS:
            self.assertEqual(runs, [])
            return
        self.assertEqual(len(runs), 2)
        self.assertEqual(runs[0][:5], ["-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                                       "-Command"])
        self.assertEqual(runs[0][5], "Start-Process -FilePath schtasks -ArgumentList '/Run','/TN',"
                                     "'\"Zentrova Helmsdeck\\Reader\"' -Verb RunAs -WindowStyle "
                                     "Hidden -Wait")


class State(PanelCase):
    def state(self, query=""):
        r = self.get("/api/state" + query)
        self.assertEqual(r.status, 200)
        self.assertEqual(r.headers["content-type"], "application/json")
        self.assertEqual(r.headers["cache-control"], "no-store")
        self.assertTrue(r.body.endswith(b"}\n"))
        keys = list(json.loads(r.body, object_pairs_hook=lambda pairs: pairs))
        names = [k for k, _ in keys]
        self.assertEqual(names, sorted(names))
        return r.json()

    def dump_mapping(self):
        r = harness.run(["-dump", "-file", hostpath(FIXTURE)], config_dir=self.cfg)
        tail = text(r.stdout).split("Automatic mapping:\n")[1]
        return dict(line.split() for line in tail.splitlines() if line.strip())

    def test_with_librehardwaremonitor(self):
        s = self.state()
        self.assertEqual(s["dev"], "")
        self.assertEqual(s["lhm"], True)
        self.assertEqual(s["lhmStatus"], "ok")
        self.assertNotIn("lhmError", s)
        self.assertEqual(s["autoKeys"], AUTO_KEYS)
        self.assertEqual({k: "%.1f" % v for k, v in s["auto"].items()}, self.dump_mapping())
        self.assertGreater(len(s["sensors"]), 20)
        for sensor in s["sensors"]:
            self.assertEqual(list(sensor), ["id", "name", "hw", "group", "unit", "value"])
            self.assertTrue(sensor["id"])
        board = "MSI MAG B650M MORTAR WIFI (MS-7D76)/Nuvoton NCT6687D"
        vrm = [x for x in s["sensors"] if x["id"] == board + "/Temperatures/VRM MOS"]
        self.assertEqual(vrm, [{"id": board + "/Temperatures/VRM MOS", "name": "VRM MOS",
                                "hw": board, "group": "Temperatures", "unit": "C", "value": 35}])
        self.assertFalse(s["saved"])
        self.assertNotIn("agent", s)
        self.assertNotIn("reader", s)

    def test_layouts_boards_and_defaults(self):
        s = self.state()
        self.assertEqual(s["config"], s["defaults"])
        d = s["defaults"]
        self.assertEqual(list(d), ["version", "slots"])
        self.assertEqual(d["version"], 1)
        self.assertEqual([(x["label"], x["sensor"], x["simple"], x["warn"]) for x in d["slots"]], [
            ("CPU", "auto:CPU", True, 90), ("GPU", "auto:GPU", True, 85),
            ("GPU HOTSPOT", "auto:GPUHOT", False, 100), ("GPU MEMORY", "auto:GPUMEM", False, 100),
            ("MOTHERBOARD", "auto:MB", True, 70), ("VRMs", "auto:VRM", False, 105),
            ("MEMORY", "auto:MEM", False, 85), ("DRIVES", "auto:DRV", False, 70),
            ("12VHPWR POWER", "auto:PWR", False, 600)])
        self.assertTrue(all(x["enabled"] and x["unit"] == "" and x["dec"] == -1 for x in d["slots"]))
        raw = self.get("/api/state").body.decode()
        self.assertIn('"boards":{"SC01":{"ID":"SC01","Name":"3.5\\" display","W":480,"H":320,'
                      '"FileFormat":"Thermavix_3.5inch_vX.Y.Z.bin"},"WS7B":{"ID":"WS7B","Name":'
                      '"7\\" display","W":1024,"H":600,"FileFormat":"Thermavix_7inch_vX.Y.Z.bin"}}',
                      raw)
        # A display without its own layout uses config.json; a broken file is not "saved".
        with open(self.file("config.json"), "w") as f:
            f.write('{"slots":[{"label":"Mine"}]}')
        s = self.state("?dev=SN-NEW")
        self.assertEqual((s["dev"], s["saved"], s["config"]["slots"][0]["label"]),
                         ("SN-NEW", True, "Mine"))
        with open(self.file("config.json"), "w") as f:
            f.write("{broken")
        s = self.state()
        self.assertEqual((s["saved"], s["config"]), (False, s["defaults"]))

    def test_without_librehardwaremonitor(self):
        cases = [("status", lambda: self.lhm.set_status(500), "HTTP 500"),
                 ("cut short", lambda: self.lhm.set_broken(True), None)]
        for what, setup, error in cases:
            with self.subTest(what):
                self.back_to_normal()
                setup()
                s = wait_until(lambda: (lambda s: None if s["lhm"] else s)(self.state()), timeout=5)
                self.assertTrue(s, "the panel still reads the sensors")
                if error:
                    self.assertEqual(s["lhmError"], error)
                else:
                    self.assertTrue(s["lhmError"])
                for key in ("sensors", "auto", "autoKeys"):
                    self.assertNotIn(key, s)
                for key in ("config", "defaults", "boards", "lhmStatus", "saved", "dev"):
                    self.assertIn(key, s)
                # The monitor answered a broken document: it runs, so its status is "ok".
                self.assertEqual(s["lhmStatus"] == "ok", error is None)
        self.back_to_normal()

    def back_to_normal(self):
        """Puts the stand-in back to normal and waits until the panel has seen it: the panel
        shares one sensor fetch among all pages for up to a second."""
        self.lhm.reset()
        self.assertTrue(wait_until(lambda: self.state()["lhm"], timeout=5))

    def test_pages_polling_at_once_share_one_fetch_a_second(self):
        self.back_to_normal()
        before = self.lhm.data_requests
        start = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            states = list(pool.map(lambda _: self.state(), range(64)))
        elapsed = time.monotonic() - start
        self.assertTrue(all(s["lhm"] and s["sensors"] == states[0]["sensors"] for s in states))
        self.assertLessEqual(self.lhm.data_requests - before, int(elapsed) + 1)
        # What the monitor says next is shown within about a second.
        self.lhm.set_status(500)
        self.assertTrue(wait_until(lambda: self.state().get("lhmError") == "HTTP 500", timeout=5))
        self.back_to_normal()

    def test_a_stopped_librehardwaremonitor_gives_the_connection_error(self):
        port = free_port()
        proc, url = start_panel(self, self.cfg, ["-lhm", "http://127.0.0.1:%d/data.json" % port])
        s = call(url, "/api/state").json()
        self.assertEqual(s["lhm"], False)
        if not ON_WINDOWS:
            self.assertEqual(s["lhmError"], 'Get "http://127.0.0.1:%d/data.json": dial tcp '
                                            '127.0.0.1:%d: connect: connection refused' % (port, port))
        self.assertEqual(s["lhmStatus"], "missing")  # nothing would start it here

    def test_sensor_file_instead_of_the_web_server(self):
        proc, url = start_panel(self, self.cfg, ["-file", hostpath(FIXTURE)])
        s = call(url, "/api/state").json()
        self.assertEqual(s["lhm"], True)
        self.assertEqual(s["sensors"], self.state()["sensors"])
        self.assertFalse(os.path.exists(self.file("start.request")))

    def test_agent_is_passed_on_only_while_fresh(self):
        heartbeat(self.cfg, lhmErr="no <driver>", lhmInst="working", lhmInstMsg="Starting...")
        s = self.state()
        self.assertEqual(s["agent"], {"lhmErr": "no <driver>", "lhmInst": "working",
                                      "lhmInstMsg": "Starting...", "orgbErr": "", "pawnErr": ""})
        self.assertIn(b'"lhmErr":"no \\u003cdriver\\u003e"', self.get("/api/state").body)
        for stale in ('{"time":%d,"active":true}' % (time.time() - 11), "{not json"):
            with self.subTest(stale):
                with open(self.file("agent.json"), "w") as f:
                    f.write(stale)
                self.assertNotIn("agent", self.state())

    def test_reader_status_with_its_age(self):
        status = {"time": int(time.time()) - 100, "display": "COM3", "displays": [
            {"id": "SN-1", "port": "COM3", "board": "SC01", "reported": "SC01", "chosen": "",
             "version": "1.0.20", "replied": True, "lsync": False, "rev": 2, "ready": True}],
            "lhm": True, "sensors": 5, "legacy": True}
        write_json(self.file("status.json"), status)
        reader = self.state()["reader"]
        self.assertEqual(list(reader), ["age", "display", "displays", "legacy"])
        self.assertGreaterEqual(reader["age"], 100)
        self.assertLess(reader["age"], 110)
        self.assertEqual((reader["display"], reader["legacy"]), ("COM3", True))
        self.assertEqual(reader["displays"], status["displays"])
        write_json(self.file("status.json"), dict(status, displays=[], display=""))
        self.assertIn(b'"displays":[]', self.get("/api/state").body)
        with open(self.file("status.json"), "w") as f:
            f.write('{"time":"soon"}')
        self.assertNotIn("reader", self.state())


class Security(PanelCase):
    """Other web pages may send requests to the panel; only the panel's own page may change
    things, and only requests addressed to the panel by its own name are answered."""

    def own(self):
        return "http://127.0.0.1:%d" % self.port

    def test_requests_for_another_host_name_are_refused(self):
        for host in ("evil.example:%d" % self.port, "evil.example", "127.0.0.1:1",
                     "127.0.0.1.nip.example:%d" % self.port):
            with self.subTest(host):
                self.assertText(self.get("/api/state", headers={"Host": host}), 403,
                                b"forbidden\n")
        for host in ("localhost:%d" % self.port, "127.0.0.1:%d" % self.port):
            with self.subTest(host):
                self.assertEqual(self.get("/api/state", headers={"Host": host}).status, 200)

    def test_changes_from_other_sites_are_refused(self):
        layout = b"{}"
        refused = [
            ("POST", "/api/config", {"Origin": "http://evil.example"}),
            ("POST", "/api/config", {"Origin": "null"}),
            ("POST", "/api/config", {"Origin": "http://127.0.0.1:1"}),
            ("POST", "/api/config", {"Sec-Fetch-Site": "cross-site"}),
            ("GET", "/api/openurl?to=lhm", {"Sec-Fetch-Site": "cross-site"}),
            ("GET", "/api/hwstart", {"Origin": "http://evil.example"}),
            ("GET", "/api/minimized", {"Sec-Fetch-Site": "cross-site"}),
            ("POST", "/api/lhm/install", {"Origin": "https://evil.example"}),
            ("GET", "/api/openrgb/start", {"Sec-Fetch-Site": "cross-site"}),
            # Another page on this PC's loopback is "same-site": it may not act either.
            ("GET", "/api/hwstart", {"Sec-Fetch-Site": "same-site"}),
            ("GET", "/api/openurl?to=lhm", {"Sec-Fetch-Site": "same-site"}),
            ("GET", "/api/minimized", {"Sec-Fetch-Site": "same-site"}),
            ("POST", "/api/rgb/sync", {"Sec-Fetch-Site": "same-site"}),
            ("POST", "/api/config", {"Sec-Fetch-Site": "same-site"}),
        ]
        heartbeat(self.cfg)
        for method, path, headers in refused:
            with self.subTest(path=path, headers=headers):
                r = call(self.url, path, method=method, body=layout if method == "POST" else None,
                         headers=headers)
                self.assertText(r, 403, b"forbidden\n")
        self.assertEqual(sorted(os.listdir(self.cfg)), ["agent.json"])
        self.assertEqual(self.browser_log(), [])

    def test_the_pages_own_requests_pass(self):
        page = {"Origin": self.own(), "Sec-Fetch-Site": "same-origin"}
        self.assertText(self.post("/api/config", b"{}", headers=page), 200, b"saved")
        self.assertEqual(self.get("/api/ping", headers={"Sec-Fetch-Site": "same-origin"}).body, b"ok")
        self.assertEqual(self.post("/api/board", b'{"id":"X","board":"SC01"}', headers=page).body,
                         b'{"ok":true}\n')
        # Fetching a picture or the state from another site changes nothing and passes.
        self.assertEqual(self.get("/logo.png", headers={"Sec-Fetch-Site": "cross-site"}).status, 200)
        self.assertEqual(self.get("/api/state", headers={"Origin": "http://evil.example"}).status,
                         200)
        # Typed into the address bar by the user.
        self.assertEqual(self.get("/api/minimized", headers={"Sec-Fetch-Site": "none"}).body, b"ok")

    def test_lighting_changes_come_only_as_post(self):
        for path in ("/api/rgb/sync", "/api/rgb/preview"):
            for method in ("GET", "PUT"):
                with self.subTest(path=path, method=method):
                    r = call(self.url, path, method=method, body=b'{"enabled":true}')
                    self.assertText(r, 405, b"POST only\n")
        self.assertEqual(os.listdir(self.cfg), [])


class Connections(PanelCase):
    def connection(self):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        self.addCleanup(c.close)
        return c

    def test_keep_alive_serves_many_requests_on_one_connection(self):
        c = self.connection()
        self.assertEqual(call(self.url, "/api/ping", conn=c).body, b"ok")
        sock = c.sock
        self.assertText(call(self.url, "/api/config", method="POST", body=b"{}", conn=c), 200,
                        b"saved")
        self.assertEqual(call(self.url, "/logo.svg", conn=c).status, 200)
        self.assertEqual(call(self.url, "/nothing", conn=c).status, 404)
        self.assertIs(c.sock, sock)

    def test_a_body_over_the_limit_is_answered_then_the_connection_closes(self):
        c = self.connection()
        r = call(self.url, "/api/config", method="POST", body=b" " * 200000, conn=c)
        self.assertEqual(r.status, 400)
        self.assertEqual(r.headers.get("connection"), "close")

    def test_chunked_bodies(self):
        def chunks(data):
            for i in range(0, len(data), 1000):
                yield data[i:i + 1000]
        c = self.connection()
        c.request("POST", "/api/config", body=chunks(b"{}" + b" " * 5000), encode_chunked=True)
        r = c.getresponse()
        self.assertEqual((r.status, r.read()), (200, b"saved"))
        # Past the limit the panel answers at once and closes the connection; a client still
        # sending may see that close before it reads the answer.
        try:
            c.request("POST", "/api/config", body=chunks(b"{}" + b" " * 70000), encode_chunked=True)
            r = c.getresponse()
            self.assertEqual((r.status, r.getheader("Connection")), (400, "close"))
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.assertFalse(os.path.exists(self.file("config.json.tmp")))

    def raw(self, data):
        """Sends bytes as they are; returns the reply's status line and body."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
            s.sendall(data)
            got = b""
            while b"\r\n\r\n" not in got:
                more = s.recv(65536)
                if not more:
                    break
                got += more
            head, _, body = got.partition(b"\r\n\r\n")
            length = re.search(rb"Content-Length: (\d+)", head)
            while length and len(body) < int(length.group(1)):
                body += s.recv(65536)
            return head.split(b"\r\n")[0], body

    def host(self):
        return b"Host: 127.0.0.1:%d\r\n" % self.port

    def test_a_long_chunked_trailer_is_a_bad_request_not_the_end_of_the_panel(self):
        status, _ = self.raw(b"POST /api/config HTTP/1.1\r\n" + self.host() +
                             b"Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n"
                             b"X-Trailer: " + b"a" * 70000 + b"\r\n\r\n")
        self.assertEqual(status, b"HTTP/1.1 400 Bad Request")
        self.assertEqual(self.get("/api/ping").body, b"ok")
        self.assertIsNone(self.proc.poll())

    def test_an_overlong_or_refused_body_is_answered_before_it_is_sent(self):
        # Only the header is sent: the answer may not wait for a gigabyte.
        big = b"Content-Length: 1000000000\r\n\r\n"
        self.assertEqual(self.raw(b"POST /api/config HTTP/1.1\r\n" + self.host() + big),
                         (b"HTTP/1.1 400 Bad Request", b"http: request body too large\n"))
        self.assertEqual(self.raw(b"POST /api/config HTTP/1.1\r\nHost: evil.example\r\n" + big),
                         (b"HTTP/1.1 403 Forbidden", b"forbidden\n"))
        self.assertEqual(self.raw(b"POST /api/config HTTP/1.1\r\n" + self.host() +
                                  b"Origin: http://evil.example\r\n" + big),
                         (b"HTTP/1.1 403 Forbidden", b"forbidden\n"))
        self.assertEqual(os.listdir(self.cfg), [])

    def test_the_page_is_served_while_many_connections_sit_idle(self):
        # More idle connections than the panel keeps: the page's pings and polls still pass.
        idle = []
        try:
            for _ in range(100):
                idle.append(socket.create_connection(("127.0.0.1", self.port), timeout=30))
            for _ in range(10):
                self.assertEqual(self.get("/api/ping").body, b"ok")
                self.assertEqual(self.get("/api/state").status, 200)
            self.assertEqual(self.get("/").status, 200)
            # The ones that waited longest were closed to make room.
            idle[0].settimeout(30)
            self.assertEqual(idle[0].recv(100), b"")
        finally:
            for s in idle:
                s.close()
        self.assertIsNone(self.proc.poll())

    def test_head_sends_the_headers_only(self):
        c = self.connection()
        c.request("HEAD", "/logo.png")
        r = c.getresponse()
        self.assertEqual(r.status, 200)
        self.assertEqual(int(r.getheader("Content-Length")), os.path.getsize(os.path.join(WEB, "logo.png")))
        self.assertEqual(r.read(), b"")

    def test_a_malformed_request_gets_400(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
            s.sendall(b"NOT A REQUEST\r\n\r\n")
            self.assertTrue(s.recv(1000).startswith(b"HTTP/1.1 400 "))


if __name__ == "__main__":
    unittest.main()
