#!/usr/bin/env python3
"""Soak run: the background service and the control panel under misbehaving neighbours for a
given time, watched for crashes and for growth.

Two services (each feeding one simulated display; they share one settings folder, as a second
reader may) read at 100 ms, the shortest interval they accept, from a LibreHardwareMonitor
stand-in that flaps: errors,
documents cut short or damaged, answers too slow. The displays misbehave on a schedule:
garbage without a line end, silence, unplugging, replies that are not UTF-8. The control panel
is polled by 8 clients (the page's state and pings), one of which also sends malformed and
over-long requests. Resident memory, threads and open files of each program are reported after
a warm-up and at the end; the run fails when a program ended or any of them grew.

    bench/soak.py [--minutes M] [--build DIR]      (default 1 minute, build/linux-debug)

Runs on Linux (the display simulator needs pseudo-terminals). For hours: bench/soak.py
--minutes 240.
"""
import argparse
import http.client
import json
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "tools"))
from display_sim import DisplaySim  # noqa: E402
from lhm_server import LhmServer  # noqa: E402

SAMPLE = os.path.join(REPO, "samples", "sensors.json")


def proc_stats(pid):
    """(resident kB, threads, open files) of a running process."""
    rss = threads = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, threads, len(os.listdir("/proc/%d/fd" % pid))


class Flapping(threading.Thread):
    """Changes the LibreHardwareMonitor stand-in's behaviour every second or two."""

    def __init__(self, lhm, good, stop, rng):
        super().__init__(daemon=True)
        self.lhm, self.good, self.stop, self.rng = lhm, good, stop, rng

    def run(self):
        damaged = [b"", b"{", b"<html>502</html>", self.good[: len(self.good) // 2],
                   self.good.replace(b'"Value"', b'"V\xff\xfelue"', 3), b'{"Children":' * 5000]
        while not self.stop.wait(self.rng.uniform(0.5, 2.0)):
            self.lhm.reset()
            self.lhm.set_document(self.good)
            what = self.rng.choice(["good", "good", "status", "broken", "damaged", "slow"])
            if what == "status":
                self.lhm.set_status(self.rng.choice([404, 500, 503]))
            elif what == "broken":
                self.lhm.set_broken(True)
            elif what == "damaged":
                self.lhm.set_document(self.rng.choice(damaged))
            elif what == "slow":
                self.lhm.set_delay(4)  # past the reader's 3-second limit


class Misbehaving(threading.Thread):
    """One display that misbehaves on a schedule, and comes back after it was unplugged."""

    def __init__(self, link, stop, rng):
        super().__init__(daemon=True)
        self.link, self.stop, self.rng = link, stop, rng
        self.sim = DisplaySim(link=link, lsync="1").start()

    def run(self):
        while not self.stop.wait(self.rng.uniform(0.5, 1.5)):
            what = self.rng.choice(["garbage", "silent", "unplug", "utf8", "raw", "calm"])
            sim = self.sim
            if what == "garbage":
                sim.command("garbage %d" % self.rng.choice([10, 5000, 70000]))
            elif what == "silent":
                sim.command("silent on")
                self.stop.wait(self.rng.uniform(0.5, 3))
                sim.command("silent off")
            elif what == "unplug":
                sim.disappear()
                self.stop.wait(self.rng.uniform(0.2, 2))
                sim.stop()
                self.sim = DisplaySim(link=self.link, lsync="1").start()
            elif what == "utf8":
                sim.ver = "1.0.\xff\xc3("
                sim.send_line("#VR,ver=\xfe\xff,board=WS7B\x80,lsync=1")
                sim.send_line("#LE,eff=\xff,col=\xc3\xc3")
            elif what == "raw":
                sim.send_line("".join(chr(self.rng.randrange(1, 256)) for _ in range(200)))
            else:
                sim.ver = "1.0.20"
        self.sim.stop()


class Poller(threading.Thread):
    """A page polling the panel; the rude one also sends requests the panel must refuse."""

    def __init__(self, port, stop, rude, errors):
        super().__init__(daemon=True)
        self.port, self.stop, self.rude, self.errors = port, stop, rude, errors
        self.requests = 0

    def call(self, conn, method, path, body=None):
        conn.request(method, path, body=body, headers={"Sec-Fetch-Site": "same-origin"})
        r = conn.getresponse()
        r.read()
        self.requests += 1
        return r.status

    def rudeness(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(random.choice([
                b"NOT HTTP\r\n\r\n",
                b"POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 999999999\r\n\r\n",
                b"POST /api/config HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX: "
                + b"a" * 70000 + b"\r\n\r\n",
                b"GET /api/state HTTP/1.1\r\nHost: evil.example\r\n\r\n",
            ]))
            try:
                s.recv(4096)
            except OSError:
                pass

    def run(self):
        conn = None
        while not self.stop.wait(0.1):
            try:
                conn = conn or http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
                for path in ("/api/state", "/api/ping", "/api/rgb?lite=1"):
                    if self.call(conn, "GET", path) != 200:
                        self.errors.append(path)
                if self.rude:
                    self.rudeness()
                    self.call(conn, "POST", "/api/config", json.dumps({"slots": [{"enabled": True}]}))
            except (OSError, http.client.HTTPException) as e:
                self.errors.append(repr(e))
                conn = None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--minutes", type=float, default=1.0)
    ap.add_argument("--build", default=os.path.join(REPO, "build", "linux-debug"))
    args = ap.parse_args()
    program = os.path.join(args.build, "ZentrovaHelmsdeck")
    seconds = args.minutes * 60
    rng = random.Random(1)
    stop = threading.Event()
    tmp = tempfile.mkdtemp(prefix="zh-soak-")
    cfg = os.path.join(tmp, "settings")
    os.makedirs(cfg)
    env = dict(os.environ, THERMAVIX_CONFIG_DIR=cfg, XDG_RUNTIME_DIR=tmp)
    procs, failures = {}, []
    try:
        with open(SAMPLE, "rb") as f:
            good = f.read()
        lhm = LhmServer(good).start()
        Flapping(lhm, good, stop, rng).start()
        displays = [Misbehaving(os.path.join(tmp, "tty%d" % i), stop, random.Random(i)) for i in (1, 2)]
        for d in displays:
            d.start()
        with open(os.path.join(cfg, "rgbsync.json"), "w") as f:
            json.dump({"enabled": True}, f)
        logs = {}
        for i, d in enumerate(displays, 1):
            logs["service%d" % i] = open(os.path.join(tmp, "service%d.log" % i), "wb")
            procs["service%d" % i] = subprocess.Popen(
                [program, "-port", d.link, "-lhm", lhm.url, "-interval", "100ms"], env=env,
                stdout=logs["service%d" % i], stderr=subprocess.STDOUT)
        panel = subprocess.Popen([program, "-config", "-nobrowser", "-lhm", lhm.url], env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        procs["panel"] = panel
        m = re.search(rb"at http://127\.0\.0\.1:(\d+)/", panel.stdout.readline())
        if not m:
            raise SystemExit("the panel did not start")
        errors = []
        pollers = [Poller(int(m.group(1)), stop, i == 0, errors) for i in range(8)]
        for p in pollers:
            p.start()

        warmup = max(10.0, seconds * 0.2)
        started = time.monotonic()
        time.sleep(warmup)
        first = {name: proc_stats(p.pid) for name, p in procs.items() if p.poll() is None}
        while time.monotonic() - started < seconds:
            time.sleep(1)
            for name, p in procs.items():
                if p.poll() is not None and name not in [f[0] for f in failures]:
                    failures.append((name, "ended with status %s" % p.returncode))
        last = {name: proc_stats(p.pid) for name, p in procs.items() if p.poll() is None}

        print("%-9s %12s %12s %9s %9s %7s %7s" % ("program", "RSS start", "RSS end", "threads", "", "files", ""))
        for name in procs:
            a, b = first.get(name), last.get(name)
            if not a or not b:
                print("%-9s ended" % name)
                continue
            print("%-9s %9d kB %9d kB %9d %9d %7d %7d" % (name, a[0], b[0], a[1], b[1], a[2], b[2]))
            if b[0] > a[0] * 1.5 + 16384:
                failures.append((name, "memory grew from %d to %d kB" % (a[0], b[0])))
            if b[1] > a[1] + 12:
                failures.append((name, "threads grew from %d to %d" % (a[1], b[1])))
            if b[2] > a[2] + 16:
                failures.append((name, "open files grew from %d to %d" % (a[2], b[2])))
        served = sum(p.requests for p in pollers)
        print("panel requests: %d, failed: %d" % (served, len(errors)))
        # The panel answers its page: only a small share of polls may fail (the connections the
        # rude client's floods pushed out).
        if served == 0 or len(errors) > served // 20:
            failures.append(("panel", "%d of %d polls failed: %s" % (len(errors), served, errors[:3])))
    finally:
        stop.set()
        for p in procs.values():
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(tmp, ignore_errors=True)
    for name, why in failures:
        print("FAIL %s: %s" % (name, why))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
