"""The control panel's "/api/fans" over real HTTP: the real `-config -nobrowser` process
against the LibreHardwareMonitor stand-in, with a settings folder in a temporary directory."""
import json
import os
import shutil
import socket
import tempfile
import threading
import unittest

import harness
from test_fans_control import BOARD, CHIP, CPU_FAN, CPU_TEMP, PUMP, SYS_FAN, document
from lhm_server import LhmServer
from test_panel import call, heartbeat, start_panel, stop

FAN_CURVE = [[30, 25], [40, 30], [50, 40], [60, 55], [70, 70], [85, 100]]
PUMP_CURVE = [[30, 50], [36, 58], [42, 67], [48, 78], [54, 89], [60, 100]]


def points(pairs):
    return [{"t": t, "pct": p} for t, p in pairs]


def default(curve, minimum):
    return {"mode": "bios", "pct": 60, "points": points(curve), "min": minimum}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class FansRoute(unittest.TestCase):
    """One panel against the stand-in and one against an address where nothing answers; every
    test starts from an empty settings folder."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="zh-fans-")
        cls.cfg = os.path.join(cls.tmp, "settings")
        os.makedirs(cls.cfg)
        cls.lhm = LhmServer(document(temp=45.5)).start()
        cls.procs = []
        try:
            cls.url = cls.panel(cls.lhm.url)
            cls.down_url = cls.panel("http://127.0.0.1:%d/data.json" % free_port())
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def panel(cls, lhm_url):
        # The panels live as long as the class: tearDownClass stops what start_panel hands
        # over for cleaning up.
        owner = type("owner", (), {"addCleanup": lambda self, _stop, proc: cls.procs.append(proc)})()
        return start_panel(owner, cls.cfg, ["-lhm", lhm_url])[1]

    @classmethod
    def tearDownClass(cls):
        for proc in cls.procs:
            stop(proc)
        cls.lhm.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        shutil.rmtree(self.cfg, ignore_errors=True)
        os.makedirs(self.cfg)
        self.lhm.reset()

    def path(self, name):
        return os.path.join(self.cfg, name)

    def write(self, name, value):
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(value if isinstance(value, str) else json.dumps(value))

    def stored(self):
        with open(self.path("fans.json"), encoding="utf-8") as f:
            return json.load(f)["headers"]

    def read(self, url=None):
        r = call(url or self.url, "/api/fans")
        self.assertEqual(r.status, 200)
        self.assertEqual(r.headers.get("content-type"), "application/json")
        self.assertTrue(r.body.endswith(b"}\n"))
        return r.json()

    def post(self, body, url=None):
        if isinstance(body, dict):
            body = json.dumps(body)
        return call(url or self.url, "/api/fans", method="POST", body=body,
                    headers={"Content-Type": "application/json"})

    def test_read_lists_headers_settings_status_sensors_and_agent(self):
        self.write("fans.json", {"headers": {
            CPU_FAN: {"mode": "Curve", "pct": 150, "min": 0, "points": [{"t": 40, "pct": 40}]},
            "/lpc/gone/control/9": {"mode": "fixed", "pct": 50, "min": 20},
        }})
        status = {CPU_FAN: {"mode": "bios", "target": 0, "applied": -1, "time": 1700000000},
                  PUMP: {"mode": "curve", "target": 64, "applied": 64, "temp": 45.5,
                         "reason": "held at its minimum (20%)", "err": "x", "time": 1700000001}}
        self.write("fanstatus.json", status)
        heartbeat(self.cfg)

        r = call(self.url, "/api/fans")
        keys = [k for k in json.loads(r.body, object_pairs_hook=lambda kv: [k for k, _ in kv])]
        self.assertEqual(keys, ["agent", "headers", "lhm", "sensors", "settings", "status"])
        got = r.json()
        self.assertIs(got["lhm"], True)
        self.assertIs(got["agent"], True)
        chip = BOARD + "/" + CHIP
        self.assertEqual(got["headers"], [
            {"id": CPU_FAN, "name": "CPU Fan", "chip": chip, "pct": 51, "rpm": 1008, "pump": False,
             "fanId": "/lpc/nct6687d/0/fan/0", "fanLabel": "CPU Fan"},
            {"id": PUMP, "name": "Pump Fan", "chip": chip, "pct": 99, "rpm": 2734, "pump": True,
             "fanId": "/lpc/nct6687d/0/fan/1", "fanLabel": "Pump Fan"},
            {"id": SYS_FAN, "name": "System Fan #1", "chip": chip, "pct": -1, "rpm": None,
             "pump": False, "fanId": "", "fanLabel": ""},
        ])
        self.assertEqual(got["settings"], {
            CPU_FAN: {"mode": "bios", "pct": 100, "points": points(FAN_CURVE), "min": 20},
            PUMP: default(PUMP_CURVE, 30),
            SYS_FAN: default(FAN_CURVE, 20),
        })
        self.assertEqual(got["status"], status)
        self.assertEqual(got["sensors"], [
            {"key": CPU_TEMP, "name": "Core (Tctl/Tdie)", "hw": "AMD Ryzen 7 7800X3D", "value": 45.5},
            {"key": "/gpu-nvidia/0/temperature/2", "name": "GPU Hot Spot", "hw": "AMD Ryzen 7 7800X3D",
             "value": 61},
        ])
        # The setting of the vanished header stays stored.
        self.assertIn("/lpc/gone/control/9", self.stored())
        # Every method but POST reads.
        self.assertEqual(call(self.url, "/api/fans", method="PUT").json()["lhm"], True)

    def test_read_without_librehardwaremonitor_still_gives_status_and_agent(self):
        self.write("fanstatus.json", {CPU_FAN: {"mode": "fixed", "target": 50, "applied": 50, "time": 5}})
        heartbeat(self.cfg, age=30)
        got = self.read(self.down_url)
        self.assertIs(got["lhm"], False)
        self.assertTrue(got["error"].startswith('Get "http://127.0.0.1:'), got["error"])
        self.assertEqual((got["headers"], got["settings"], got["sensors"]), ([], {}, []))
        self.assertEqual(got["status"], {CPU_FAN: {"mode": "fixed", "target": 50, "applied": 50, "time": 5}})
        self.assertIs(got["agent"], False)

    def test_damaged_or_missing_files_read_as_empty(self):
        got = self.read()
        self.assertEqual(got["status"], {})
        self.assertIs(got["agent"], False)
        self.assertEqual(got["settings"][CPU_FAN], default(FAN_CURVE, 20))
        self.write("fanstatus.json", "{not json")
        self.write("fans.json", "[")
        got = self.read()
        self.assertEqual(got["status"], {})
        self.assertEqual(got["settings"][PUMP], default(PUMP_CURVE, 30))

    def test_bad_writes_answer_400_and_change_nothing(self):
        for body in (b"", b"not json", b"[]", b"null", b'{"mode":"fixed"}', b'{"id":""}', b'{"id":5}',
                     b'{"id":"a","pct":"50"}', b'{"id":"a","points":[[1,2]]}'):
            with self.subTest(body=body):
                r = self.post(body)
                self.assertEqual((r.status, r.body), (400, b"bad request\n"))
        self.assertFalse(os.path.exists(self.path("fans.json")))

    def test_writes_are_validated_and_stored(self):
        cases = [
            # (body, stored setting)
            ({"id": CPU_FAN, "mode": "turbo", "pct": 50, "min": 0},
             {"mode": "bios", "pct": 50, "points": points(FAN_CURVE), "min": 20}),
            # A reported pump gets the pump curve.
            ({"id": PUMP, "mode": "curve", "sensor": CPU_TEMP, "points": [{"t": 40, "pct": 40}], "min": 30},
             {"mode": "curve", "pct": 0, "sensor": CPU_TEMP, "points": points(PUMP_CURVE), "min": 30}),
            # Not reported, but "pump" in its id.
            ({"id": "/lpc/x/PUMP/control/4", "mode": "fixed", "pct": 70, "min": 30},
             {"mode": "fixed", "pct": 70, "points": points(PUMP_CURVE), "min": 30}),
            # The name says pump, but the monitor reports this header as a fan.
            ({"id": CPU_FAN, "mode": "fixed", "pct": 70, "min": 30, "name": "My AIO"},
             {"mode": "fixed", "pct": 70, "points": points(FAN_CURVE), "min": 30, "name": "My AIO"}),
            ({"id": SYS_FAN, "mode": "curve", "points": [{"t": 30, "pct": 20}, {"t": 32, "pct": 100}],
              "linear": True, "min": 25, "name": "x" * 50, "other": [1, 2]},
             {"mode": "curve", "pct": 0,
              "points": points([[30, 20], [31, 36], [32, 52], [33, 68], [34, 84], [35, 100]]),
              "min": 25, "name": "x" * 40, "linear": True}),
        ]
        for body, want in cases:
            with self.subTest(body=body):
                r = self.post(body)
                self.assertEqual(r.status, 200)
                self.assertEqual(r.body, b'{"ok":true,"setting":' + json.dumps(want, separators=(",", ":")).encode() + b"}\n")
                self.assertEqual(self.stored()[body["id"]], want)
        self.assertEqual(sorted(self.stored()), sorted([CPU_FAN, PUMP, SYS_FAN, "/lpc/x/PUMP/control/4"]))
        # What follows the first JSON value is ignored.
        r = self.post(b'{"id":"trail","mode":"fixed","pct":33} and more')
        self.assertEqual(r.json()["setting"]["pct"], 33)
        with open(self.path("fans.json"), encoding="utf-8") as f:
            self.assertTrue(f.read().startswith('{\n "headers": {\n  "'))
        # Only the first 64 KiB of a body are read; the rest is ignored, however long, sent
        # whole or in chunks.
        setting = b'{"id":"padded","mode":"fixed","pct":34}'
        bodies = {"70,000 bytes": setting + b" " * 70000, "2 MiB": setting + b" " * (2 << 20),
                  "1.3 MiB in chunks": iter([setting] + [b" " * 65536] * 20)}
        for name, body in bodies.items():
            with self.subTest(body=name):
                r = self.post(body)
                self.assertEqual(r.status, 200, r.body)
                self.assertEqual(r.json()["setting"]["pct"], 34)
        r = self.post(b'{"id":"long","name":"' + b"n" * 70000 + b'"}')
        self.assertEqual((r.status, r.body), (400, b"bad request\n"))
        self.assertNotIn("long", self.stored())

    def test_a_write_while_librehardwaremonitor_is_down_uses_the_id_and_name(self):
        r = self.post({"id": CPU_FAN, "mode": "fixed", "pct": 70, "name": "My AIO"}, url=self.down_url)
        self.assertEqual(r.json()["setting"]["points"], points(PUMP_CURVE))
        self.assertEqual(self.stored()[CPU_FAN]["min"], 20)
        r = self.post({"id": SYS_FAN, "mode": "fixed", "pct": 70}, url=self.down_url)
        self.assertEqual(r.json()["setting"]["points"], points(FAN_CURVE))
        self.assertEqual(sorted(self.stored()), [CPU_FAN, SYS_FAN])

    def test_concurrent_writes_for_different_headers_all_survive(self):
        ids = ["/lpc/chip/control/%d" % i for i in range(12)]
        barrier = threading.Barrier(len(ids))
        replies = {}

        def write(header):
            barrier.wait()
            replies[header] = self.post({"id": header, "mode": "fixed", "pct": 40})

        threads = [threading.Thread(target=write, args=(h,)) for h in ids]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertTrue(all(r.json()["ok"] for r in replies.values()))
        self.assertEqual(sorted(self.stored()), sorted(ids))

    @harness.posix_only
    def test_a_failed_save_is_reported_and_writes_nothing(self):
        # Another account planted a link at the file: the save is refused, the linked file kept.
        victim = os.path.join(os.path.dirname(self.path("fans.json")), "..", "victim")
        with open(victim, "w") as f:
            f.write("precious")
        os.symlink(os.path.abspath(victim), self.path("fans.json"))
        r = self.post({"id": PUMP, "mode": "fixed", "pct": 40})
        self.assertEqual(r.status, 200)
        got = r.json()
        self.assertEqual(list(got), ["error", "ok"])
        self.assertIs(got["ok"], False)
        self.assertIn("fans.json: refusing to write through a link", got["error"])
        with open(victim) as f:
            self.assertEqual(f.read(), "precious")

if __name__ == "__main__":
    unittest.main()
