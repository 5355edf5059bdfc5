"""The kernel's hardware monitor files as the sensor source ("-lhm hwmon:ROOT"), read by the
real program from a fake root folder that holds one machine's sensor files: the dump and the
tiles it fills, ids that outlive a reboot's new hwmonN numbers, a device going away, and fan
headers driven through their pwm files and handed back when the service is stopped. Two
desktops, one written from the kernel's documentation and one pieced together from files captured
on real machines, and the graphics files of two more real machines (tests/fixtures/hwmon/SOURCES.md)."""
import json
import os
import re
import shutil
import signal
import unittest

import harness
import hwmon_tree
from harness import wait_until

AMD_DESKTOP = hwmon_tree.machine("ryzen5800x-rx6800xt-b550-nct6798-nvme")
# hwmonN of each device in the fixture.
NVME, ACPI, K10TEMP, AMDGPU, NCT = 0, 1, 2, 3, 4
CAPTURED = hwmon_tree.machine("captured-amd-desktop")
CAP_NVME, CAP_K10TEMP, CAP_NCT, CAP_AMDGPU = 1, 2, 3, 5
CARD = "/hwmon/amdgpu/pci0000:00/0000:00:03.1/0000:0a:00.0/0000:0b:00.0/0000:0c:00.0"
CAP_CHIP = "/hwmon/nct6798/platform/nct6775.672"


class Machine:
    """A fixture and what the program must make of it."""

    def __init__(self, tree, tiles, sv, reboot, card, card_tiles):
        self.tree, self.tiles, self.sv = tree, tiles, sv
        self.reboot = reboot          # other hwmonN numbers for the same devices
        self.card = card              # hwmonN of the graphics card
        self.card_tiles = card_tiles  # tiles that only the card fills


MACHINES = {
    "hand-written": Machine(
        AMD_DESKTOP,
        {"CPU": "48.9", "GPU": "46.0", "GPUHOT": "48.0", "GPUMEM": "56.0", "MB": "31.0", "DRV": "43.9",
         "PWR": "34.0"},
        # CPU, GPU, hot spot, GPU memory, motherboard, (no VRM or DIMM sensor), drives, power.
        "#SV,0=48.90,1=46.00,2=48.00,3=56.00,4=31.00,5=,6=,7=43.90,8=34.00",
        {NVME: 4, ACPI: 3, K10TEMP: 1, AMDGPU: 0, NCT: 2}, AMDGPU, {"GPU", "GPUHOT", "GPUMEM", "PWR"}),
    "captured": Machine(
        CAPTURED,
        {"CPU": "43.9", "GPU": "56.0", "GPUHOT": "59.0", "GPUMEM": "54.0", "MB": "30.0", "DRV": "39.9",
         "PWR": "36.0"},
        "#SV,0=43.90,1=56.00,2=59.00,3=54.00,4=30.00,5=,6=,7=39.90,8=36.00",
        {CAP_NVME: 6, CAP_K10TEMP: 0, CAP_NCT: 1, CAP_AMDGPU: 2}, CAP_AMDGPU,
        {"GPU", "GPUHOT", "GPUMEM", "PWR"}),
}

CPU_TEMP = "/hwmon/k10temp/pci0000:00/0000:00:18.3/temperature/1"
CHIP = "/hwmon/nct6798/platform/nct6775.656"
FAN2, FAN3 = CHIP + "/control/2", CHIP + "/control/3"

# Duty 40 % at 40 °C rising to 80 % at 70 °C.
POINTS = [{"t": 40, "pct": 40}, {"t": 46, "pct": 48}, {"t": 52, "pct": 56}, {"t": 58, "pct": 64},
          {"t": 64, "pct": 72}, {"t": 70, "pct": 80}]
LINE = re.compile(r"^\[(?P<hw>.{5})\] (?P<group>.{11,}?) (?P<name>.{28,}?) +(?P<value>-?\d+\.\d\d) "
                  r"(?P<unit>.{5,}?) (?P<id>.+)$")


def dump(root):
    """The reading lines as (class, name, id) and the automatic mapping of one -dump run."""
    r = harness.run(["-dump", "-lhm", "hwmon:" + root])
    out = harness.text(r.stdout)
    assert r.returncode == 0, out
    readings, mapping = [], {}
    body, _, tail = out.partition("\nAutomatic mapping:\n")
    for line in body.splitlines():
        m = LINE.match(line)
        assert m, line
        readings.append((m["hw"].strip(), m["name"].strip(), m["id"]))
    for line in tail.splitlines():
        key, value = line.split()
        mapping[key] = value
    return out, readings, mapping


@harness.posix_only
class HwmonSensors(harness.TempDirCase):
    def machine(self, renumber=None, name="root"):
        return hwmon_tree.build(AMD_DESKTOP, os.path.join(self.tmp, name), renumber)

    def test_dump_lists_the_readings(self):
        out, readings, _ = dump(self.machine())
        lines = out.splitlines()
        for expected in [
            "[cpu  ] temperature Core (Tctl/Tdie)                48.90 C     "
            "AMD Ryzen 7 5800X 8-Core Processor/Temperatures/Core (Tctl/Tdie)",
            "[gpu  ] temperature GPU Hot Spot                    48.00 C     AMD Radeon Graphics/Temperatures/GPU Hot Spot",
            "[board] temperature Motherboard                     31.00 C     "
            "ASUS ROG STRIX B550-F GAMING/Nuvoton NCT6798/Temperatures/Motherboard",
            "[board] %           Fan #2                          60.00 %     "
            "ASUS ROG STRIX B550-F GAMING/Nuvoton NCT6798/Controls/Fan #2",
            "[disk ] temperature Composite Temperature           38.90 C     "
            "Samsung SSD 980 PRO 1TB/Temperatures/Composite Temperature",
            "[ram  ] gb          Memory Used                      6.30 GB    Total Memory/Data/Memory Used",
            "[gpu  ] %           GPU Core                         3.00 %     AMD Radeon Graphics/Load/GPU Core",
            # A sensor of no known class is still listed, without a class.
            "[     ] temperature Temperature #1                  16.80 C     acpitz/Temperatures/Temperature #1",
        ]:
            self.assertIn(expected, lines)
        # Load from the processor statistics: the whole and each of the 16 logical cores.
        loads = [n for hw, n, i in readings if i.startswith("AMD Ryzen 7 5800X 8-Core Processor/Load/")]
        self.assertEqual(loads, ["CPU Total"] + ["CPU Core #%d" % i for i in range(1, 17)])
        # Limits and alarms are no readings.
        self.assertEqual(len([1 for hw, n, i in readings if hw == "disk"]), 3)

    def test_the_default_tiles_are_filled_from_the_kernel_sensors(self):
        for name, m in MACHINES.items():
            with self.subTest(name):
                root = hwmon_tree.build(m.tree, os.path.join(self.tmp, name))
                _, _, mapping = dump(root)
                self.assertEqual(mapping, m.tiles)
                cfg = os.path.join(self.tmp, name + "-settings")
                r = harness.run(["-once", "-lhm", "hwmon:" + root], config_dir=cfg)
                sv = [l for l in harness.text(r.stdout).splitlines() if l.startswith("#SV,")]
                self.assertEqual(sv, [m.sv])

    def test_ids_stay_when_the_devices_come_up_under_other_numbers_and_a_lost_device_just_leaves(self):
        for name, m in MACHINES.items():
            with self.subTest(name):
                _, first, first_map = dump(hwmon_tree.build(m.tree, os.path.join(self.tmp, name)))
                _, again, again_map = dump(hwmon_tree.build(m.tree, os.path.join(self.tmp, name + "-reboot"), m.reboot))
                self.assertEqual(again, first)
                self.assertEqual(again_map, first_map)

                root = hwmon_tree.build(m.tree, os.path.join(self.tmp, name + "-unplugged"))
                os.remove(os.path.join(root, "sys", "class", "hwmon", "hwmon%d" % m.card))
                _, gone, gone_map = dump(root)
                self.assertEqual(gone, [r for r in first if not r[2].startswith("AMD Radeon Graphics/")])
                self.assertEqual(set(first_map) - set(gone_map), m.card_tiles)

    def test_the_captured_machine_lists_its_readings_and_leaves_out_limits_and_power_management(self):
        out, readings, _ = dump(hwmon_tree.build(CAPTURED, os.path.join(self.tmp, "root")))
        lines = out.splitlines()
        for expected in [
            "[cpu  ] temperature Core (Tctl/Tdie)                43.90 C     CPU/Temperatures/Core (Tctl/Tdie)",
            "[cpu  ] temperature CCD2 (Tdie)                     32.20 C     CPU/Temperatures/CCD2 (Tdie)",
            # An empty product name leaves the generic caption.
            "[gpu  ] temperature GPU Hot Spot                    59.00 C     "
            "AMD Radeon Graphics/Temperatures/GPU Hot Spot",
            "[gpu  ] mb          GPU Memory Used                637.30 MB    AMD Radeon Graphics/Data/GPU Memory Used",
            "[gpu  ] %           GPU Fan                          0.00 %     AMD Radeon Graphics/Controls/GPU Fan",
            "[disk ] temperature Composite Temperature           38.90 C     "
            "NVMe Drive/Temperatures/Composite Temperature",
            "[board] temperature Motherboard                     30.00 C     "
            "Motherboard/Nuvoton NCT6798/Temperatures/Motherboard",
            # A thermistor input left open reads below zero; the fifth one is labelled AUXTIN4.
            "[board] temperature Auxiliary #4                    -1.00 C     "
            "Motherboard/Nuvoton NCT6798/Temperatures/Auxiliary #4",
            "[board] temperature Auxiliary #5                    31.00 C     "
            "Motherboard/Nuvoton NCT6798/Temperatures/Auxiliary #5",
            "[board] %           Fan #2                          39.60 %     Motherboard/Nuvoton NCT6798/Controls/Fan #2",
        ]:
            self.assertIn(expected, lines)
        count = {}
        for hw, name, i in readings:
            group = i[:-len(name) - 1].rsplit("/", 1)[-1]  # names may hold a slash: "Core (Tctl/Tdie)"
            count[hw, group] = count.get((hw, group), 0) + 1
        # Limits, alarms, beeps, targets, curve points, caps, the card's power management folder:
        # none of them is a reading.
        self.assertEqual(count, {
            ("board", "Voltages"): 15, ("board", "Temperatures"): 12, ("board", "Fans"): 7,
            ("board", "Controls"): 7, ("cpu", "Temperatures"): 4, ("disk", "Temperatures"): 3,
            ("gpu", "Voltages"): 1, ("gpu", "Powers"): 1, ("gpu", "Clocks"): 2, ("gpu", "Temperatures"): 3,
            ("gpu", "Load"): 2, ("gpu", "Fans"): 1, ("gpu", "Controls"): 1, ("gpu", "Data"): 1})

    def test_graphics_channels_of_other_captured_cards_get_the_names_of_their_kind(self):
        cases = [
            # An APU with a slow and a fast package limit: both are named, the tile takes the larger.
            ("captured-vangogh-apu", ["[gpu  ] power       GPU Package (slow)               4.10 W     "
                                      "AMD Radeon Graphics/Powers/GPU Package (slow)",
                                      "[gpu  ] power       GPU Package (fast)               3.00 W     "
                                      "AMD Radeon Graphics/Powers/GPU Package (fast)"],
             {"GPU": "56.0", "PWR": "4.1"}),
            # The older radeon driver: its one clock carries no label.
            ("captured-hd7870-radeon", ["[gpu  ] mhz         GPU Core                       300.00 MHZ   "
                                        "AMD Radeon Graphics/Clocks/GPU Core"],
             {"GPU": "27.0"}),
        ]
        for name, expected, tiles in cases:
            with self.subTest(name):
                out, _, mapping = dump(hwmon_tree.build(hwmon_tree.machine(name), os.path.join(self.tmp, name)))
                for line in expected:
                    self.assertIn(line, out.splitlines())
                self.assertEqual(mapping, tiles)

    def test_the_processor_package_power_comes_from_its_energy_counter(self):
        from test_panel import call, start_panel
        root = self.machine()
        _, url = start_panel(self, os.path.join(self.tmp, "settings"), ["-lhm", "hwmon:" + root])

        def powers():
            state = json.loads(call(url, "/api/state").body)
            return [(s["name"], s["unit"], s["value"]) for s in state["sensors"]
                    if s["id"].startswith("AMD Ryzen 7 5800X 8-Core Processor/Powers/")]

        # One reading of the counter is no measurement yet; the next one is.
        self.assertEqual(powers(), [])
        zone = os.path.join(root, "sys", "class", "powercap", "intel-rapl:0")
        counter = int(hwmon_tree.read(os.path.join(zone, "energy_uj")))
        hwmon_tree.write(os.path.join(zone, "energy_uj"), counter + 50_000_000)
        # The panel shares one reading a second among its pages: the next one sees the change.
        self.assertTrue(wait_until(lambda: powers(), timeout=5))
        [(name, unit, watts)] = powers()
        self.assertEqual((name, unit), ("Package", "W"))
        self.assertGreater(watts, 0)

    def test_a_sensor_file_that_never_answers_ends_the_reading_after_its_time(self):
        root = self.machine()
        temp = os.path.join(hwmon_tree.device_dir(root, K10TEMP), "temp1_input")
        os.remove(temp)
        os.mkfifo(temp)  # opening it waits for a writer that never comes, like a hung driver
        r = harness.run(["-dump", "-lhm", "hwmon:" + root], timeout=30)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(harness.text(r.stdout),
                         "cannot read sensors: the kernel's sensor files did not answer within 3s\n")

    def test_a_root_without_sensor_files_is_reported(self):
        r = harness.run(["-dump", "-lhm", "hwmon:" + self.tmp])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(harness.text(r.stdout),
                         "cannot read sensors: no hardware sensors under %s/sys/class/hwmon\n" % self.tmp)


@harness.posix_only
class HwmonFans(harness.TempDirCase):
    def setUp(self):
        super().setUp()
        self.cfg = os.path.join(self.tmp, "settings")
        os.makedirs(self.cfg)

    def settings(self, headers):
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

    def service(self, root):
        proc = harness.start(["-lhm", "hwmon:" + root, "-interval", "200ms"], config_dir=self.cfg)
        self.addCleanup(harness.stop, proc)
        return proc

    def pwm(self, root, n, number=NCT):
        chip = hwmon_tree.device_dir(root, number)
        return (hwmon_tree.read(os.path.join(chip, "pwm%d" % n)),
                hwmon_tree.read(os.path.join(chip, "pwm%d_enable" % n)))

    def test_a_curve_drives_the_pwm_file_and_the_stop_restores_each_headers_own_mode(self):
        # Set up after a boot that numbered the devices differently from when fans.json was saved.
        root = hwmon_tree.build(AMD_DESKTOP, os.path.join(self.tmp, "root"), {K10TEMP: 6, NCT: 5})
        chip = hwmon_tree.device_dir(root, 5)
        fan = lambda n: self.pwm(root, n, number=5)  # (duty, enable) of pwmN
        cpu = os.path.join(hwmon_tree.device_dir(root, 6), "temp1_input")
        # Header 3 was already set by hand to a duty of its own: it gets that back too.
        hwmon_tree.write(os.path.join(chip, "pwm3_enable"), 1)
        hwmon_tree.write(os.path.join(chip, "pwm3"), 96)
        hwmon_tree.write(cpu, 70000)
        self.settings({FAN2: {"mode": "curve", "pct": 60, "sensor": CPU_TEMP, "points": POINTS, "min": 20},
                       FAN3: {"mode": "fixed", "pct": 50, "min": 20}})
        proc = self.service(root)

        # 80 % of 255, in manual mode.
        self.assertTrue(wait_until(lambda: fan(2) == ("204", "1")), fan(2))
        self.assertTrue(wait_until(lambda: fan(3) == ("128", "1")), fan(3))
        st = wait_until(lambda: self.status().get(FAN2, {}).get("applied") == 80 and self.status())
        self.assertEqual((st[FAN2]["temp"], st[FAN2]["target"]), (70, 80))
        self.assertNotIn("err", st[FAN2])

        # Cooler now: the duty comes down along the curve, not at once.
        hwmon_tree.write(cpu, 40000)
        falling = lambda duty: duty.isdigit() and 102 < int(duty) < 204  # noqa: E731
        self.assertTrue(wait_until(lambda: falling(fan(2)[0]), timeout=5), fan(2))

        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(20), 0)
        self.assertEqual(fan(2)[1], "5")  # the board's automatic mode found at start
        self.assertEqual(fan(3), ("96", "1"))

    def test_on_the_captured_machine_the_stop_gives_the_board_and_the_card_their_own_modes_back(self):
        root = hwmon_tree.build(CAPTURED, os.path.join(self.tmp, "root"), {CAP_AMDGPU: 0, CAP_K10TEMP: 7})
        board = lambda n: self.pwm(root, n, number=CAP_NCT)  # noqa: E731
        card = lambda: self.pwm(root, 1, number=0)  # noqa: E731
        hwmon_tree.write(os.path.join(hwmon_tree.device_dir(root, 7), "temp1_input"), 70000)
        self.settings({CAP_CHIP + "/control/2": {"mode": "curve", "pct": 60, "sensor": CPU_TEMP, "points": POINTS,
                                                 "min": 20},
                       CARD + "/control/1": {"mode": "fixed", "pct": 50, "min": 20}})
        proc = self.service(root)

        self.assertTrue(wait_until(lambda: board(2) == ("204", "1")), board(2))
        self.assertTrue(wait_until(lambda: card() == ("128", "1")), card())
        self.assertEqual(board(1), ("158", "5"))  # a header without settings is left alone
        st = wait_until(lambda: self.status().get(CARD + "/control/1", {}).get("applied") == 50 and self.status())
        self.assertNotIn("err", st[CAP_CHIP + "/control/2"])

        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(20), 0)
        self.assertEqual(board(2)[1], "5")  # the chip's Smart Fan IV, as found at start
        self.assertEqual(card()[1], "2")  # the card's own control

    def test_a_header_whose_device_is_gone_is_reported_and_driven_again_when_it_returns(self):
        root = hwmon_tree.build(AMD_DESKTOP, os.path.join(self.tmp, "root"))
        link = os.path.join(root, "sys", "class", "hwmon", "hwmon%d" % NCT)
        target = os.readlink(link)
        os.remove(link)
        self.settings({FAN2: {"mode": "fixed", "pct": 30, "min": 20}})
        self.service(root)
        st = wait_until(lambda: self.status().get(FAN2))
        self.assertEqual(st["err"], "LibreHardwareMonitor is not reporting this header right now")
        self.assertEqual(self.pwm_of(root, target), ("153", "5"))

        os.symlink(target, link)
        self.assertTrue(wait_until(lambda: self.pwm(root, 2) == ("77", "1")), self.pwm(root, 2))

    def test_a_link_in_place_of_a_pwm_file_is_never_written_through(self):
        root = hwmon_tree.build(AMD_DESKTOP, os.path.join(self.tmp, "root"))
        chip = hwmon_tree.device_dir(root, NCT)
        elsewhere = os.path.join(self.tmp, "elsewhere")
        hwmon_tree.write(elsewhere, 153)
        os.remove(os.path.join(chip, "pwm2"))
        os.symlink(elsewhere, os.path.join(chip, "pwm2"))
        self.settings({FAN2: {"mode": "fixed", "pct": 30, "min": 20}})
        self.service(root)
        st = wait_until(lambda: self.status().get(FAN2, {}).get("err"))
        self.assertIn("not a sensor file", st)
        self.assertEqual(hwmon_tree.read(elsewhere), "153")

    @staticmethod
    def pwm_of(root, target):
        chip = os.path.normpath(os.path.join(root, "sys", "class", "hwmon", target))
        return (hwmon_tree.read(os.path.join(chip, "pwm2")), hwmon_tree.read(os.path.join(chip, "pwm2_enable")))


if __name__ == "__main__":
    unittest.main()
