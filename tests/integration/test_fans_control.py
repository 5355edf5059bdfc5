"""The background service driving fan headers through the LibreHardwareMonitor stand-in: the
requests it sends, when it sends them, what it reports in fanstatus.json, and the hand-back to
the board when it is stopped."""
import json
import os
import signal
import time
import unittest

import harness
from harness import wait_until
from lhm_server import LhmServer

# A small sensor document with fan headers, as LibreHardwareMonitor serves it: a CPU
# temperature, and on the board's fan chip three controls with their fan readings (one a pump,
# one left to the board that shows no duty). The route's tests use it too.
CPU_TEMP = "/amdcpu/0/temperature/2"
CPU_FAN = "/lpc/nct6687d/0/control/0"
PUMP = "/lpc/nct6687d/0/control/1"
SYS_FAN = "/lpc/nct6687d/0/control/2"
BOARD = "MSI MAG B650M MORTAR WIFI (MS-7D76)"
CHIP = "Nuvoton NCT6687D"


def _sensor(text, value, sensor_id, kind):
    return {"Text": text, "Value": value, "SensorId": sensor_id, "Type": kind,
            "ImageURL": "images/transparent.png", "Children": []}


def _group(text, children):
    return {"Text": text, "Value": "", "ImageURL": "", "Children": children}


def document(temp=50.0, cpu=True):
    """The document with the CPU at `temp` degrees; without the CPU sensor when `cpu` is false."""
    temps = [_sensor("Core (Tctl/Tdie)", ("%.1f °C" % temp).replace(".", ","), CPU_TEMP,
                     "Temperature")] if cpu else []
    temps.append(_sensor("GPU Hot Spot", "61,0 °C", "/gpu-nvidia/0/temperature/2", "Temperature"))
    return {"Text": "Sensor", "Value": "Value", "ImageURL": "", "Children": [{
        "Text": "GAMING", "Value": "", "ImageURL": "images_icon/computer.png", "Children": [
            {"Text": "AMD Ryzen 7 7800X3D", "Value": "", "ImageURL": "images_icon/cpu.png",
             "HardwareId": "/amdcpu/0", "Children": [_group("Temperatures", temps)]},
            {"Text": BOARD, "Value": "", "ImageURL": "images_icon/mainboard.png",
             "HardwareId": "/motherboard", "Children": [
                 {"Text": CHIP, "Value": "", "ImageURL": "images_icon/chip.png",
                  "HardwareId": "/lpc/nct6687d/0", "Children": [
                      _group("Fans", [
                          _sensor("CPU Fan", "1008 RPM", "/lpc/nct6687d/0/fan/0", "Fan"),
                          _sensor("Pump Fan", "2734 RPM", "/lpc/nct6687d/0/fan/1", "Fan"),
                      ]),
                      _group("Controls", [
                          _sensor("CPU Fan", "51,0 %", CPU_FAN, "Control"),
                          _sensor("Pump Fan", "99,0 %", PUMP, "Control"),
                          _sensor("System Fan #1", "-", SYS_FAN, "Control"),
                      ]),
                  ]},
             ]},
        ]}]}


def value_of(document_bytes, sensor_id):
    """The "Value" a served document shows for one sensor, None when it has no such sensor."""
    stack = [json.loads(document_bytes)]
    while stack:
        node = stack.pop()
        if node.get("SensorId") == sensor_id:
            return node.get("Value")
        stack.extend(node.get("Children") or [])
    return None


NO_READING = "no reading from the chosen temperature sensor: running at 100%"
REFUSED = "LibreHardwareMonitor refused the change: "
# Duty equals 40 at 40 °C and 80 at 70 °C.
POINTS = [{"t": 40, "pct": 40}, {"t": 46, "pct": 48}, {"t": 52, "pct": 56}, {"t": 58, "pct": 64},
          {"t": 64, "pct": 72}, {"t": 70, "pct": 80}]


def fixed(pct, minimum=20):
    return {"mode": "fixed", "pct": pct, "min": minimum}


def curve(sensor=CPU_TEMP):
    return {"mode": "curve", "pct": 60, "sensor": sensor, "points": POINTS, "min": 20}


BIOS = {"mode": "bios", "pct": 60, "min": 20}


class FanService(harness.TempDirCase):
    def setUp(self):
        super().setUp()
        self.cfg = os.path.join(self.tmp, "settings")
        os.makedirs(self.cfg)
        self.lhm = LhmServer(document()).start()
        self.addCleanup(self.lhm.stop)

    def settings(self, headers):
        """Writes fans.json the way the control panel does: whole, through a rename."""
        path = os.path.join(self.cfg, "fans.json")
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump({"headers": headers}, f, indent=1)
        os.replace(path + ".tmp", path)

    def status(self):
        try:
            with open(os.path.join(self.cfg, "fanstatus.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def service(self):
        proc = harness.start(["-lhm", self.lhm.url, "-interval", "200ms"], config_dir=self.cfg)
        self.addCleanup(harness.kill, proc)
        return proc

    def sets(self, header):
        return [s for s in list(self.lhm.sets) if s.id == header]

    def wait_sets(self, header, count, timeout=10.0):
        got = wait_until(lambda: len(self.sets(header)) >= count, timeout)
        self.assertTrue(got, "%s: %r" % (header, self.sets(header)))
        return self.sets(header)

    def test_fixed_duties_are_whole_held_at_the_minimum_and_refreshed_after_five_seconds(self):
        self.settings({CPU_FAN: fixed(10), PUMP: fixed(55.5)})
        self.service()
        first = self.wait_sets(CPU_FAN, 1)[0]
        self.assertEqual(first.value, "20")
        self.assertEqual(first.raw_query, "action=Set&id=%2Flpc%2Fnct6687d%2F0%2Fcontrol%2F0&value=20")
        self.assertEqual(first.content_type, "text/plain")
        self.assertEqual(first.body, b"")
        self.assertEqual(self.wait_sets(PUMP, 1)[0].value, "56")
        st = wait_until(lambda: self.status().get(CPU_FAN, {}).get("applied") == 20 and self.status())
        self.assertEqual(st[CPU_FAN]["reason"], "held at its minimum (20%)")
        self.assertEqual(st[CPU_FAN]["target"], 20)
        self.assertNotIn("reason", st.get(PUMP, {}))
        # The monitor shows the accepted duty.
        self.assertEqual(value_of(self.lhm.document, CPU_FAN), "20.0 %")

        # A steady duty goes out again only once more than five seconds have passed.
        two = self.wait_sets(CPU_FAN, 2, timeout=10)
        self.assertEqual([s.value for s in two], ["20", "20"])
        gap = two[1].time - two[0].time
        self.assertGreater(gap, 4.8)
        self.assertLess(gap, 7.0)

    def test_curve_falls_about_two_points_a_second_and_rises_at_once(self):
        self.lhm.set_document(document(temp=70))
        self.settings({CPU_FAN: curve()})
        self.service()
        self.assertEqual(self.wait_sets(CPU_FAN, 1)[0].value, "80")
        st = wait_until(lambda: self.status().get(CPU_FAN))
        self.assertEqual((st["temp"], st["target"]), (70, 80))

        self.lhm.set_document(document(temp=40))
        time.sleep(3)
        falling = self.sets(CPU_FAN)[1:]
        values = [int(s.value) for s in falling]
        self.assertGreaterEqual(len(values), 3, values)
        steps = [a - b for a, b in zip([80] + values, values)]
        # Down one whole percent at a time (two when a pass came late), never straight to 40.
        self.assertTrue(all(s in (1, 2) for s in steps), values)
        rate = (values[0] - values[-1]) / (falling[-1].time - falling[0].time)
        self.assertGreater(rate, 1.3, values)
        self.assertLess(rate, 3.0, values)

        before = len(self.sets(CPU_FAN))
        self.lhm.set_document(document(temp=70))
        self.assertEqual(self.wait_sets(CPU_FAN, before + 1)[before].value, "80")

    def test_a_vanished_curve_sensor_holds_five_seconds_then_runs_at_full(self):
        self.lhm.set_document(document(temp=58))
        self.settings({CPU_FAN: curve()})
        self.service()
        self.assertEqual(self.wait_sets(CPU_FAN, 1)[0].value, "64")
        wait_until(lambda: self.status().get(CPU_FAN, {}).get("temp") == 58)
        self.lhm.set_document(document(cpu=False))
        gone = time.monotonic()
        full = wait_until(lambda: [s for s in self.sets(CPU_FAN) if s.value == "100"], timeout=10)
        self.assertTrue(full, self.sets(CPU_FAN))
        self.assertGreater(full[0].time - gone, 4.5)
        self.assertEqual({s.value for s in self.sets(CPU_FAN) if s.time < full[0].time}, {"64"})
        st = wait_until(lambda: self.status().get(CPU_FAN, {}).get("reason") and self.status()[CPU_FAN])
        self.assertEqual(st["reason"], NO_READING)
        self.assertNotIn("temp", st)

        # Back at a lower temperature: down from 100, two points a second (a tick that comes
        # late on a busy machine moves a point more).
        count = len(self.sets(CPU_FAN))
        self.lhm.set_document(document(temp=40))
        self.assertIn(self.wait_sets(CPU_FAN, count + 1)[count].value, ("99", "98", "97"))

    def test_switching_to_bios_hands_back_once_and_leaves_undriven_headers_alone(self):
        self.settings({CPU_FAN: fixed(50), PUMP: BIOS})
        self.service()
        self.wait_sets(CPU_FAN, 1)
        self.settings({CPU_FAN: BIOS, PUMP: BIOS})
        self.assertEqual(self.wait_sets(CPU_FAN, 2)[1].value, "null")
        time.sleep(1.5)
        self.assertEqual([s.value for s in self.sets(CPU_FAN)], ["50", "null"])
        self.assertEqual(self.sets(PUMP), [])
        st = self.status()
        self.assertEqual((st[CPU_FAN]["mode"], st[CPU_FAN]["applied"]), ("bios", -1))
        self.assertEqual((st[PUMP]["mode"], st[PUMP]["applied"]), ("bios", -1))

    def test_while_the_monitor_is_down_nothing_is_sent(self):
        self.settings({CPU_FAN: fixed(50), PUMP: fixed(60)})
        self.service()
        self.wait_sets(PUMP, 1)
        self.lhm.set_status(500)
        self.settings({CPU_FAN: BIOS, PUMP: fixed(70)})
        st = wait_until(lambda: self.status().get(CPU_FAN, {}).get("mode") == "bios" and self.status())
        self.assertEqual(st[PUMP]["err"], "LibreHardwareMonitor is not reporting this header right now")
        self.assertEqual(st[PUMP]["applied"], 60)
        self.assertEqual(st[CPU_FAN]["applied"], 50)
        time.sleep(1)
        self.assertEqual([s.value for s in self.sets(CPU_FAN)], ["50"])
        self.assertEqual([s.value for s in self.sets(PUMP)], ["60"])
        self.lhm.set_status(200)
        self.assertEqual(self.wait_sets(CPU_FAN, 2)[1].value, "null")
        self.assertEqual(self.wait_sets(PUMP, 2)[1].value, "70")

    def test_a_refusal_shows_its_first_line_and_is_retried_every_pass(self):
        self.lhm.set_refusal("the sensor cannot be set\n   at LibreHardwareMonitor.Set()")
        self.settings({CPU_FAN: fixed(50)})
        self.service()
        want = REFUSED + "the sensor cannot be set"
        st = wait_until(lambda: self.status().get(CPU_FAN, {}).get("err") == want and self.status())
        self.assertTrue(st, self.status())
        self.assertEqual((st[CPU_FAN]["applied"], st[CPU_FAN]["target"]), (-1, 50))
        tries = len(self.sets(CPU_FAN))
        self.wait_sets(CPU_FAN, tries + 3, timeout=5)

        self.lhm.set_refusal(None)
        self.lhm.set_control_status(404)
        self.assertTrue(wait_until(lambda: self.status().get(CPU_FAN, {}).get("err") == REFUSED + "HTTP 404"),
                        self.status())

        self.lhm.set_control_status(None)
        st = wait_until(lambda: self.status().get(CPU_FAN, {}).get("applied") == 50 and self.status())
        self.assertNotIn("err", st[CPU_FAN])
        accepted = len(self.sets(CPU_FAN))
        time.sleep(1)
        self.assertEqual(len(self.sets(CPU_FAN)), accepted)

    @harness.posix_only
    def test_interrupt_and_termination_hand_driven_headers_back_before_exit(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                self.lhm.reset()
                self.lhm.set_document(document(temp=58))
                self.settings({CPU_FAN: fixed(50), PUMP: curve(), SYS_FAN: BIOS})
                proc = self.service()
                self.wait_sets(CPU_FAN, 1)
                self.wait_sets(PUMP, 1)
                proc.send_signal(sig)
                self.assertEqual(proc.wait(20), 0)
                self.assertEqual(self.sets(CPU_FAN)[-1].value, "null")
                self.assertEqual(self.sets(PUMP)[-1].value, "null")
                nulls = [s.id for s in self.lhm.sets if s.value == "null"]
                self.assertEqual(sorted(nulls), sorted([CPU_FAN, PUMP]))
                self.assertEqual(self.sets(SYS_FAN), [])


if __name__ == "__main__":
    unittest.main()
