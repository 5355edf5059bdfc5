"""The sensor dump (-dump) of the real program, reading from the LibreHardwareMonitor stand-in
and from files: every reading line, the automatic mapping, and the failures."""
import json
import os
import re
import time
import unittest

import harness
from lhm_server import LhmServer

LHM = os.path.join(harness.FIXTURES, "lhm")
# The document the run command serves: its readings must give every default tile a value.
SHIPPED_SAMPLE = os.path.join(os.path.dirname(harness.HERE), "..", "samples", "sensors.json")

# One reading line: "[hw   ] group       name (28+) value(8+) unit  id".
LINE = re.compile(r"^\[(?P<hw>cpu  |gpu  |board|ram  |disk |     )\] (?P<group>.{11,}?) (?P<name>.{28,}?) "
                  r"(?P<value> *-?\d+\.\d\d) (?P<unit>.{5,}?) (?P<id>.+)$")
MAPPING = re.compile(r"^  (?P<key>\S.{6,}?) (?P<value>-?\d+\.\d)$")

# The automatic mapping of every real document, read from the documents by hand.
EXPECTED_MAPPING = {
    "lhm-0.9.4-amd7800x3d-rtx4080super-b650m-nct6687d-de.json":
        {"CPU": "39.4", "GPU": "27.0", "GPUHOT": "35.3", "MB": "42.0", "PWR": "10.9", "VRM": "33.0"},
    "lhm-0.9.6-amd7800x3d-rtx4080super-nct6687d-quadro-nvme-de.json":
        {"CPU": "49.4", "DRV": "45.9", "GPU": "44.0", "GPUHOT": "52.2", "GPUMEM": "42.0", "MB": "39.5",
         "MEM": "36.8", "PWR": "139.8", "VRM": "35.0"},
    "lhm-0.9.7nightly-amd7800x3d-rtx4080super-nct6687d-quadro-nvme-de.json":
        {"CPU": "59.3", "DRV": "48.9", "GPU": "46.0", "GPUHOT": "54.7", "GPUMEM": "46.0", "MB": "42.5",
         "MEM": "40.0", "PWR": "139.9", "VRM": "37.5"},
    "lhm-2020-i5-4590-gtx950-z97-it8620e-ssd-hdd-fr.json":
        {"CPU": "47.0", "DRV": "41.0", "GPU": "44.0", "MB": "35.0", "PWR": "13.9"},
    "lhm-2025-09nightly-i7-13700k-rtx4090-uhd770-z690-nct6798d-nvme-de.json":
        {"CPU": "60.0", "DRV": "48.0", "GPU": "41.0", "GPUHOT": "49.3", "MB": "39.0", "PWR": "111.4"},
    "ohm-2020-i5-4590-gtx950-z97-it8620e-ssd-hdd-fr.json":
        {"CPU": "39.0", "DRV": "37.0", "GPU": "40.0", "MB": "31.0"},
    "ohm-2026-amd7800x3d-rx9070xt-b650-hdd-de.json":
        {"CPU": "58.5", "DRV": "33.0", "GPU": "41.0", "GPUHOT": "44.0", "GPUMEM": "44.0"},
    "ohm-i7-7700-gtx1080-z270-en-dot-HAedited.json":
        {"CPU": "31.0", "DRV": "30.0", "GPU": "39.0"},
}

# Single lines checked whole, read from the documents by hand.
EXPECTED_LINES = {
    "lhm-0.9.6-amd7800x3d-rtx4080super-nct6687d-quadro-nvme-de.json": [
        "[cpu  ] temperature Package                         49.40 C     AMD Ryzen 7 7800X3D/Temperatures/Package",
        "[board] v           +12V                            12.07 V     "
        "MSI MAG B650M MORTAR WIFI (MS-7D76)/Nuvoton NCT6687D/Voltages/+12V",
        "[ram  ] temperature Thermal Sensor Critical High Limit    85.00 C     "
        "Corsair - CMH32GX5M2B6000Z30 (#1)/Temperatures/Thermal Sensor Critical High Limit",
        "[     ] l/h         Flow                            61.50 L/H   QUADRO/Flows/Flow",
    ],
    "lhm-2020-i5-4590-gtx950-z97-it8620e-ssd-hdd-fr.json": [
        # A fan header left to the board reads "-" and still counts, at -1.
        "[board] %           Fan Control #1                  -1.00 %     Gigabyte Z97P-D3/ITE IT8620E/Controls/Fan Control #1",
    ],
    "ohm-i7-7700-gtx1080-z270-en-dot-HAedited.json": [
        # The one value written with a decimal comma in a document of points.
        "[cpu  ] temperature CPU Core #2                     30.00 C     Intel Core i7-7700/Temperatures/CPU Core #2",
    ],
}


def leaves(node, path, out):
    """The texts of every leaf, from the hardware item on, in document order."""
    if node is None:
        return
    path = path + [node.get("Text", "")]
    children = node.get("Children") or []
    if children:
        for c in children:
            leaves(c, path, out)
    else:
        out.append("/".join(path[2:]))


def parse_dump(out):
    """Splits dump output into reading lines (parsed) and the mapping (key -> text)."""
    lines = out.split("\n")
    assert lines[-1] == "", "output must end with a line end"
    lines = lines[:-1]
    at = lines.index("Automatic mapping:")
    assert lines[at - 1] == "", "an empty line comes before the mapping"
    readings = []
    for line in lines[:at - 1]:
        m = LINE.match(line)
        assert m, "reading line does not parse: %r" % line
        readings.append(m)
    mapping = {}
    for line in lines[at + 1:]:
        m = MAPPING.match(line)
        assert m, "mapping line does not parse: %r" % line
        mapping[m.group("key").rstrip()] = m.group("value")
    return readings, mapping


class DumpFromFile(harness.TempDirCase):
    def dump(self, path, **kw):
        return harness.run(["-dump", "-file", harness.hostpath(path)], config_dir=self.tmp, cwd=self.tmp, **kw)

    def test_every_real_document(self):
        for name in sorted(os.listdir(LHM)):
            if not name.endswith(".json"):
                continue
            with self.subTest(document=name):
                path = os.path.join(LHM, name)
                r = self.dump(path)
                out = harness.text(r.stdout)
                self.assertEqual(r.returncode, 0, out + harness.text(r.stderr))
                readings, mapping = parse_dump(out)
                self.assertGreater(len(readings), 20)

                # Tree order: the ids follow the document's leaves in order.
                with open(path, encoding="utf-8") as f:
                    order = []
                    leaves(json.load(f), [], order)
                pos = -1
                for m in readings:
                    rid = m.group("id")
                    self.assertTrue(rid.endswith("/" + m.group("name").rstrip()), m.group(0))
                    nxt = order.index(rid, pos + 1) if rid in order[pos + 1:] else -1
                    self.assertGreater(nxt, pos, "reading out of tree order: " + rid)
                    pos = nxt
                    if m.group("group").rstrip() == "temperature":
                        self.assertEqual(m.group("unit").rstrip(), "C")

                # Mapping lines are in ascending key order and match the hand-read values.
                self.assertEqual(list(mapping), sorted(mapping))
                self.assertEqual(mapping, EXPECTED_MAPPING[name])
                self.assertTrue(20 <= float(mapping["CPU"]) <= 100)

                lines = out.split("\n")
                for want in EXPECTED_LINES.get(name, []):
                    self.assertIn(want, lines)

    def test_shipped_sample_fills_all_nine_default_tiles(self):
        r = self.dump(SHIPPED_SAMPLE)
        out = harness.text(r.stdout)
        self.assertEqual(r.returncode, 0, out)
        _, mapping = parse_dump(out)
        self.assertEqual(list(mapping), ["CPU", "DRV", "GPU", "GPUHOT", "GPUMEM", "MB", "MEM", "PWR", "VRM"])
        # What the display gets with the default layout: a value for each of the nine tiles.
        once = harness.run(["-once", "-file", harness.hostpath(SHIPPED_SAMPLE)], config_dir=self.tmp, cwd=self.tmp)
        self.assertEqual(once.returncode, 0, harness.text(once.stderr))
        values = [l for l in harness.text(once.stdout).splitlines() if l.startswith("#SV,")]
        self.assertEqual(len(values), 1, values)
        self.assertRegex(values[0], r"^#SV," + ",".join(r"%d=\d+\.\d\d" % i for i in range(9)) + "$")

    def test_empty_object(self):
        p = os.path.join(self.tmp, "empty.json")
        with open(p, "w") as f:
            f.write("{}")
        r = self.dump(p)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(harness.text(r.stdout), "\nAutomatic mapping:\n")

    def test_missing_file(self):
        p = os.path.join(self.tmp, "nope.json")
        r = self.dump(p)
        self.assertEqual(r.returncode, 1)
        out = harness.text(r.stdout)
        self.assertTrue(out.startswith("cannot read sensors: open " + harness.hostpath(p) + ": "), out)
        self.assertEqual(out.count("\n"), 1)

    def test_a_file_over_64_mib_is_refused_unread(self):
        p = os.path.join(self.tmp, "huge.json")
        with open(p, "wb") as f:
            f.write(b"{}")
            f.truncate(64 * 1024 * 1024 + 1)  # sparse: costs no disk
        r = self.dump(p)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(harness.text(r.stdout),
                         "cannot read sensors: read %s: larger than 64 MiB\n" % harness.hostpath(p))

    def test_not_json(self):
        p = os.path.join(self.tmp, "bad.json")
        with open(p, "w") as f:
            f.write("<html>")
        r = self.dump(p)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(harness.text(r.stdout),
                         "bad JSON: invalid character '<' looking for beginning of value\n")

    def test_wide_texts_are_padded_by_characters(self):
        # Non-ASCII names pad like ASCII ones; long texts are kept whole.
        doc = {"Text": "Sensor", "Children": [{"Text": "PC", "Children": [
            {"Text": "Réseau", "Children": [{"Text": "Débit", "Children": [
                {"Text": "Vitesse de téléchargement", "Value": "1,5 KB/s"},
                {"Text": "Température du contrôleur réseau principal", "Value": "45,0 °C"}]}]}]}]}
        p = os.path.join(self.tmp, "fr.json")
        with open(p, "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False)
        r = self.dump(p)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(harness.text(r.stdout),
                         "[     ] kb/s        Vitesse de téléchargement        1.50 KB/S  "
                         "Réseau/Débit/Vitesse de téléchargement\n"
                         "[     ] temperature Température du contrôleur réseau principal    45.00 C     "
                         "Réseau/Débit/Température du contrôleur réseau principal\n"
                         "\nAutomatic mapping:\n")

    def test_legacy_overrides_from_working_directory(self):
        with open(os.path.join(self.tmp, "sensors.ini"), "w") as f:
            f.write("# pin the CPU to the board's CPU sensor\ncpu = nct6687d/temperatures/cpu\n")
        doc = os.path.join(LHM, "lhm-0.9.6-amd7800x3d-rtx4080super-nct6687d-quadro-nvme-de.json")
        r = self.dump(doc)
        out = harness.text(r.stdout)
        self.assertEqual(r.returncode, 0, out)
        self.assertTrue(out.startswith("Using legacy sensor overrides from sensors.ini\n"), out[:200])
        _, mapping = parse_dump(out.split("\n", 1)[1])
        self.assertEqual(mapping["CPU"], "54.0")
        self.assertEqual(mapping["GPU"], "44.0")


class DumpFromServer(harness.TempDirCase):
    @classmethod
    def setUpClass(cls):
        cls.doc_path = os.path.join(LHM, "lhm-0.9.7nightly-amd7800x3d-rtx4080super-nct6687d-quadro-nvme-de.json")
        with open(cls.doc_path, "rb") as f:
            cls.lhm = LhmServer(f.read()).start()

    @classmethod
    def tearDownClass(cls):
        cls.lhm.stop()

    def setUp(self):
        super().setUp()
        self.lhm.reset()

    def dump(self, url=None):
        return harness.run(["-dump", "-lhm", url or self.lhm.url], config_dir=self.tmp, cwd=self.tmp)

    def test_same_dump_as_from_the_file(self):
        r = self.dump()
        self.assertEqual(r.returncode, 0, harness.text(r.stderr))
        f = harness.run(["-dump", "-file", harness.hostpath(self.doc_path)], config_dir=self.tmp, cwd=self.tmp)
        self.assertEqual(harness.text(r.stdout), harness.text(f.stdout))
        _, mapping = parse_dump(harness.text(r.stdout))
        self.assertEqual(mapping["CPU"], "59.3")
        self.assertEqual(self.lhm.data_requests, 1)

    def test_error_status(self):
        self.lhm.set_status(500)
        r = self.dump()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(harness.text(r.stdout), "cannot read sensors: HTTP 500\n")

    def test_broken_json(self):
        self.lhm.set_broken(True)
        r = self.dump()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(harness.text(r.stdout), "bad JSON: unexpected end of JSON input\n")

    def test_too_slow(self):
        self.lhm.set_delay(6)
        t0 = time.monotonic()
        r = self.dump()
        took = time.monotonic() - t0
        self.assertEqual(r.returncode, 1)
        self.assertEqual(harness.text(r.stdout),
                         'cannot read sensors: Get "%s": context deadline exceeded '
                         "(Client.Timeout exceeded while awaiting headers)\n" % self.lhm.url)
        self.assertLess(took, 5.5)

    def test_nothing_listening(self):
        with LhmServer() as gone:
            url = gone.url
        r = self.dump(url)
        self.assertEqual(r.returncode, 1)
        out = harness.text(r.stdout)
        self.assertTrue(out.startswith('cannot read sensors: Get "%s": dial tcp 127.0.0.1:' % url), out)


if __name__ == "__main__":
    unittest.main()
