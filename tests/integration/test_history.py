"""Chart history end to end: the background service downloads a simulated display's history,
keeps it current and saves it; the control panel serves it and the PC sensor history over
real HTTP."""
import json
import os
import urllib.parse

import harness
from harness import wait_until
from service_and_panel import ServiceAndPanel
from sim_history import EMPTY_ALL, EMPTY_SOME

META_KEYS = ["downloading", "first", "last", "period", "saved", "session", "supported", "version"]


class HistoryCase(ServiceAndPanel):
    def hist_path(self, display_id):
        key = "".join(c if c.isascii() and (c.isalnum() or c == "-") else "_" for c in display_id)
        return self.file("hist-" + key + ".txt")

    def hist_file(self, display_id):
        """(meta text, sample lines) of the display's history file, or None. Asked for as an open
        chart asks, every time: without an open chart the service saves only once a minute."""
        self.get("/api/history?" + urllib.parse.urlencode({"dev": display_id}))
        try:
            with open(self.hist_path(display_id), encoding="utf-8") as f:
                lines = f.read().split("\n")
        except OSError:
            return None
        return lines[0], [l for l in lines[1:] if l]

    def meta(self, display_id):
        got = self.hist_file(display_id)
        return json.loads(got[0][len("#meta "):]) if got else {}

    def history(self, display_id, **query):
        r = self.get("/api/history?" + urllib.parse.urlencode(dict(dev=display_id, **query)))
        self.assertEqual(r.status, 200)
        self.assertEqual(r.headers["content-type"], "application/json")
        return r.json()


@harness.posix_only
class DisplayHistory(HistoryCase):
    def test_download_live_samples_file_and_route(self):
        sim = self.sim(hist_samples=20, hist_period_ms=300)
        dev = self.service(sim)
        self.panel()
        # Downloaded on connect, then kept current from live samples.
        self.assertTrue(wait_until(lambda: (self.hist_file(dev) or ("", []))[1][-1:] and
                                   int(self.hist_file(dev)[1][-1].split(",")[0]) >= 25, timeout=20),
                        self.hist_file(dev))
        self.assertEqual(prefixed_queries(sim.lines()), ["#HL,1", "#HQ"])
        meta_line, samples = self.hist_file(dev)
        self.assertTrue(meta_line.startswith("#meta {"))
        meta = json.loads(meta_line[len("#meta "):])
        self.assertEqual(list(meta), META_KEYS)
        self.assertEqual((meta["supported"], meta["period"], meta["version"], meta["first"], meta["last"]),
                         (1, 300, "1.0.20", 1, 20))
        by_seq = {int(l.split(",")[0]): l.split(",") for l in samples}
        self.assertEqual([s for s in sorted(by_seq) if s <= 20], list(range(1, 21)))
        self.assertEqual(by_seq[EMPTY_ALL][2:], [""] * 8)  # eight commas: no values at all
        self.assertEqual(by_seq[EMPTY_SOME][2:], ["407", "417", "", "", "1207", "1300", "2400", "-1"])
        # Downloaded samples are stamped a period apart, back from the newest announced.
        self.assertAlmostEqual(int(by_seq[20][1]) - int(by_seq[19][1]), 300, delta=5)

        h = self.history(dev)
        self.assertTrue(h["full"])
        self.assertEqual(h["session"], meta["session"])
        self.assertEqual(h["samples"][EMPTY_ALL - 1], [EMPTY_ALL, int(by_seq[EMPTY_ALL][1])] + [None] * 8)
        newest = h["samples"][-1][0]
        later = self.history(dev, since=newest, session=h["session"])
        self.assertNotIn("full", later)
        self.assertTrue(all(s[0] > newest for s in later["samples"]))

        # The display starts again: a new session, and the page holding the old one gets all.
        old = h["session"]
        sim.command("restart")
        self.assertTrue(wait_until(lambda: self.meta(dev).get("session") not in (None, old), timeout=10))
        again = self.history(dev, since=newest, session=old)
        self.assertTrue(again["full"])
        self.assertNotEqual(again["session"], old)
        self.assertTrue(all(s[0] < newest for s in again["samples"]))

    def not_supported(self, **sim_options):
        sim = self.sim(**sim_options)
        dev = self.service(sim)
        self.panel()
        self.assertTrue(wait_until(lambda: self.meta(dev).get("supported") == -1, timeout=20),
                        self.hist_file(dev))
        h = self.history(dev)
        self.assertEqual((h["supported"], h["samples"]), (-1, []))
        return prefixed_queries(sim.lines())

    def test_firmware_below_1_0_20_is_not_asked(self):
        self.assertEqual(self.not_supported(ver="1.0.19"), [])

    def test_display_that_does_not_answer_is_not_supported(self):
        self.assertEqual(self.not_supported(no_history=True), ["#HL,1", "#HQ"])

class RoutesAlone(HistoryCase):
    """The chart routes over files the test writes (on every target)."""

    def test_route_for_a_display_without_a_file(self):
        self.panel()
        self.assertEqual(self.history("SN-none"), {"samples": [], "supported": 0})
        self.assertEqual(self.history("SN-none", session="x"), {"full": True, "samples": [], "supported": 0})

    def test_pc_history_incremental_and_full(self):
        with open(self.file("pchist-pc.txt"), "w", encoding="utf-8") as f:
            f.write('#meta {"rev":3,"series":[{"key":"a|A","label":"A","unit":"%","sensor":"a","slot":0}]}\n'
                    "1000,1.5\n2000,\n3000,2\n")
        self.panel()
        self.assertEqual(self.get("/api/pchistory?since=2000&rev=3").json(),
                         {"rev": 3, "rows": [[3000, 2]],
                          "series": [{"key": "a|A", "label": "A", "sensor": "a", "slot": 0, "unit": "%"}]})
        full = self.get("/api/pchistory?since=2000&rev=2").json()
        self.assertEqual((full["full"], full["rows"]), (True, [[1000, 1.5], [2000, None], [3000, 2]]))


@harness.posix_only
class PCHistory(HistoryCase):
    def test_service_records_load_and_tiles_and_panel_serves_them(self):
        sim = self.sim()
        self.service(sim)
        self.panel()
        def file_lines():
            self.get("/api/pchistory")  # an open chart
            try:
                with open(self.file("pchist-pc.txt"), encoding="utf-8") as f:
                    return f.read().split("\n")
            except OSError:
                return []
        self.assertTrue(wait_until(lambda: len(file_lines()) >= 4, timeout=20))
        lines = file_lines()
        meta = json.loads(lines[0][len("#meta "):])
        self.assertEqual(list(meta), ["rev", "series"])
        keys = [s["key"] for s in meta["series"]]
        self.assertEqual(keys[:3], ["load:CPU|CPU LOAD", "load:GPU|GPU LOAD", "auto:CPU|CPU"])
        self.assertEqual(list(meta["series"][2]), ["key", "label", "unit", "sensor", "slot"])
        self.assertEqual(meta["series"][2]["unit"], "°C")
        for row in filter(None, lines[1:]):
            self.assertEqual(row.count(","), len(keys))

        r = self.get("/api/pchistory")
        full = r.json()
        self.assertTrue(full["full"])
        self.assertEqual(full["rev"], meta["rev"])
        self.assertEqual([s["key"] for s in full["series"]], keys)
        self.assertEqual(list(full["series"][0]), ["key", "label", "sensor", "slot", "unit"])
        last = full["rows"][-1][0]
        later = self.get("/api/pchistory?" + urllib.parse.urlencode({"since": last, "rev": full["rev"]})).json()
        self.assertNotIn("full", later)
        self.assertTrue(all(row[0] > last for row in later["rows"]))


def prefixed_queries(lines):
    return [l for l in lines if l.startswith("#HL") or l.startswith("#HQ")]


if __name__ == "__main__":
    import unittest
    unittest.main()
