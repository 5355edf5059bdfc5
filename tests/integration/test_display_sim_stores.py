"""The display simulator's chart history and picture store as a client on its pseudo-terminal
sees them: the simulator must refuse what the firmware refuses, or the tests that use it prove
nothing."""
import base64
import os
import unittest
import zlib

from harness import posix_only  # puts the tools on the path
from display_sim import DisplaySim
from sim_history import data_line
from test_display_sim import open_raw, read_until


@posix_only
class SimStores(unittest.TestCase):
    def start(self, **kw):
        sim = DisplaySim(**kw).start()
        self.addCleanup(sim.stop)
        fd = open_raw(sim.path)
        self.addCleanup(os.close, fd)
        return sim, fd

    def ask(self, fd, line, until=b"\n"):
        os.write(fd, line.encode() + b"\n")
        return read_until(fd, until).decode()

    def test_history_answers_from_the_sequence_asked_and_streams_live(self):
        sim, fd = self.start(hist_samples=4, hist_period_ms=100)
        got = self.ask(fd, "#HQ", b"#HE\n").split("\n")
        self.assertEqual(got[0], "#HB,period=100,up=%d,first=1,last=4" % sim.hist_up())
        self.assertEqual(got[1:6], [data_line(s) for s in (1, 2, 3, 4)] + ["#HE"])
        got = self.ask(fd, "#HQ,3", b"#HE\n").split("\n")
        self.assertEqual(got[0].split(",")[3:], ["first=3", "last=4"])
        self.assertEqual(got[1:4], [data_line(3), data_line(4), "#HE"])

        os.write(fd, b"#HL,1\n")
        self.assertEqual(read_until(fd, b"\n").decode(), "#HD,5,,,,,,,,\n")  # no values at all
        self.assertEqual(read_until(fd, b"\n").decode(), data_line(6) + "\n")
        up = sim.hist_up()
        sim.command("restart")
        self.assertEqual(read_until(fd, b"\n").decode(), data_line(1) + "\n")
        self.assertLess(sim.hist_up(), up)

    def test_picture_store_checks_what_it_is_sent(self):
        sim, fd = self.start(picture_storage=1000)
        pic = bytes(range(256)) * 2
        chunk = lambda off, data: "#WD,%d,%s" % (off, base64.b64encode(data).decode())
        cases = [
            ("data before begin", [chunk(0, pic[:150])], "#WA,ERR,notstarted"),
            ("too large", ["#WB,1001,00000000"], "#WA,ERR,size"),
            ("bad begin", ["#WB,12"], "#WA,ERR,format"),
            ("wrong offset", ["#WB,512,%08x" % zlib.crc32(pic), chunk(150, pic[:150])], "#WA,ERR,seq"),
            ("bad Base64", ["#WB,512,%08x" % zlib.crc32(pic), "#WD,0,AB$="], "#WA,ERR,data"),
            ("short", ["#WB,512,%08x" % zlib.crc32(pic), chunk(0, pic[:150]), "#WE"], "#WA,ERR,short"),
            ("wrong CRC", ["#WB,512,%08x" % (zlib.crc32(pic) ^ 1), chunk(0, pic[:300]), chunk(300, pic[300:]),
                           "#WE"], "#WA,ERR,crc"),
            ("stored", ["#WB,512,%08x" % zlib.crc32(pic), chunk(0, pic[:300]), chunk(300, pic[300:]), "#WE"],
             "#WA,OK"),
        ]
        for name, lines, last in cases:
            with self.subTest(name):
                for line in lines:
                    answer = self.ask(fd, line).strip()
                self.assertEqual(answer, last)
        self.assertEqual(sim.picture, pic)

        # A lost chunk answer: the same chunk sent again is taken once and answered again.
        sim.command("wpdrop 2")
        self.assertEqual(self.ask(fd, "#WB,512,%08x" % zlib.crc32(pic)).strip(), "#WA,OK")
        self.assertEqual(self.ask(fd, chunk(0, pic[:200])).strip(), "#WA,200")
        os.write(fd, (chunk(200, pic[200:400]) + "\n").encode())
        self.assertEqual(read_until(fd, b"\n", timeout=0.3), b"")
        self.assertEqual(self.ask(fd, chunk(200, pic[200:400])).strip(), "#WA,400")
        self.assertEqual(self.ask(fd, chunk(400, pic[400:])).strip(), "#WA,512")
        # Told to fail a step, once.
        sim.command("wperr write we")
        self.assertEqual(self.ask(fd, "#WE").strip(), "#WA,ERR,write")
        self.assertEqual(self.ask(fd, "#WC").strip(), "#WA,OK")
        self.assertIsNone(sim.picture)


if __name__ == "__main__":
    unittest.main()
