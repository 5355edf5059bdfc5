#!/usr/bin/env python3
"""/api/state under load: several pages polling one control panel at once.

Starts the real control panel (`-config -nobrowser`) against the LibreHardwareMonitor stand-in
serving the largest real sensor document, lets N pollers (separate processes, one kept
connection each, as a page's fetch loop uses) ask "/api/state" back to back for a while, and
prints requests per second, the latency percentiles and how often the panel fetched the sensor
document. With --baseline the same run first measures another build's program, so the two
figures come from the same machine at the same time.

    bench/state_bench.py [--build build/linux-release] [--baseline OTHER_BUILD_DIR | REVISION]
                         [--pollers 8] [--seconds 10]
"""
import argparse
import http.client
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "tools"))
from lhm_server import LhmServer  # noqa: E402
from service_bench import build_baseline  # noqa: E402


def largest_fixture():
    d = os.path.join(REPO, "tests", "fixtures", "lhm")
    files = [os.path.join(d, f) for f in os.listdir(d) if f.endswith(".json")]
    return max(files, key=os.path.getsize)


def start_panel(program, lhm_url, config_dir):
    env = dict(os.environ, THERMAVIX_CONFIG_DIR=config_dir)
    proc = subprocess.Popen([program, "-config", "-nobrowser", "-lhm", lhm_url], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = proc.stdout.readline().decode().strip()
    m = re.fullmatch(r"Zentrova Helmsdeck at http://127\.0\.0\.1:(\d+)/", line)
    if not m:
        proc.kill()
        raise SystemExit("the panel did not start: %r" % line)
    return proc, int(m.group(1))


def poll(port, until, out):
    """One page: requests back to back on one kept connection until `until`."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    took = []
    errors = 0
    while time.monotonic() < until:
        t0 = time.perf_counter()
        try:
            conn.request("GET", "/api/state")
            resp = conn.getresponse()
            resp.read()
            if resp.status != 200:
                errors += 1
        except (OSError, http.client.HTTPException):
            errors += 1
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            continue
        took.append(time.perf_counter() - t0)
    out.put((took, errors))


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1))))]


def measure(program, lhm, pollers, seconds):
    with tempfile.TemporaryDirectory(prefix="zh-bench-") as cfg:
        proc, port = start_panel(program, lhm.url, cfg)
        try:
            # One request first, so start-up is not measured.
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            c.request("GET", "/api/state")
            c.getresponse().read()
            c.close()
            fetches_before = lhm.data_requests
            out = multiprocessing.Queue()
            start = time.monotonic()
            until = start + seconds
            workers = [multiprocessing.Process(target=poll, args=(port, until, out))
                       for _ in range(pollers)]
            for w in workers:
                w.start()
            results = [out.get() for _ in workers]
            for w in workers:
                w.join()
            elapsed = time.monotonic() - start
            fetches = lhm.data_requests - fetches_before
        finally:
            proc.kill()
            proc.wait()
    took = [t for r in results for t in r[0]]
    return {
        "requests/s": len(took) / elapsed,
        "p50 ms": percentile(took, 50) * 1000,
        "p99 ms": percentile(took, 99) * 1000,
        "max ms": max(took) * 1000 if took else float("nan"),
        "errors": sum(r[1] for r in results),
        "sensor fetches/s": fetches / elapsed,
    }


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build", "linux-release"))
    ap.add_argument("--baseline", help="a build folder of the program to compare with, or a git revision to build it from")
    ap.add_argument("--pollers", type=int, default=8)
    ap.add_argument("--seconds", type=float, default=10)
    a = ap.parse_args(argv)

    with open(largest_fixture(), "rb") as f:
        lhm = LhmServer(f.read())
    lhm.set_keep_alive(True)
    lhm.start()
    workdir = tempfile.mkdtemp(prefix="zh-baseline-")
    try:
        runs = []
        if a.baseline:
            folder = a.baseline
            if not os.path.isdir(folder):
                folder = build_baseline(a.baseline, workdir, "ZentrovaHelmsdeck")
            runs.append(("baseline", os.path.join(folder, "ZentrovaHelmsdeck")))
        runs.append(("this build", os.path.join(a.build, "ZentrovaHelmsdeck")))
        print("/api/state, %d pollers, %g s each, %d CPUs, load %.1f"
              % (a.pollers, a.seconds, os.cpu_count(), os.getloadavg()[0]))
        keys = ["requests/s", "p50 ms", "p99 ms", "max ms", "errors", "sensor fetches/s"]
        print("%-12s" % "" + "".join("%18s" % k for k in keys))
        for name, program in runs:
            r = measure(program, lhm, a.pollers, a.seconds)
            print("%-12s" % name + "".join("%18.1f" % r[k] for k in keys), flush=True)
    finally:
        lhm.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
