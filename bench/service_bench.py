#!/usr/bin/env python3
"""What the background service costs the PC, measured on the whole process.

Starts the real service (bench/service_driver: the program's own entry and command line, with
the serial port list set to two display simulators on pseudo-terminals) against the
LibreHardwareMonitor stand-in serving the largest real sensor document, lets it settle, then
samples its CPU time, wake-ups, resident memory, threads and open files for the length of the run. With
--baseline the same run first measures the service built from another revision, so both
figures come from the same machine at the same time.

    bench/service_bench.py [--build build/linux-release] [--baseline REVISION | BUILD_DIR]
                           [--interval 1s] [--seconds 120 | --ticks 10000]
                           [--chart-open] [--rounds N]

--ticks runs that many ticks (10000 at 50ms: about nine minutes) and reports whether memory,
threads or open files grew between the first and the last tenth of the run. Intervals below the
program's least (100ms) run the reader loop directly through the driver's --tick. --chart-open
measures the service while a chart is open in the control panel; --rounds takes turns between
the builds and reports the medians, as one run's figure moves with what else the machine does.
"""
import argparse
import contextlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
TOOLS = os.path.join(REPO, "tests", "tools")
sys.path.insert(0, TOOLS)
from lhm_server import LhmServer  # noqa: E402

PAGE = os.sysconf("SC_PAGE_SIZE")


def largest_fixture():
    d = os.path.join(REPO, "tests", "fixtures", "lhm")
    files = [os.path.join(d, f) for f in os.listdir(d) if f.endswith(".json")]
    return max(files, key=os.path.getsize)


VALUE = re.compile(rb'("(?:Value|Min|Max)": ")(-?\d+)(?:([.,])(\d+))?( [^"]*")')
RAW = re.compile(rb'("Raw(?:Value|Min|Max)": )(-?\d+(?:\.\d+)?)')


def with_new_values(document, step):
    """The document as the monitor sends it a tick later: the same sensors, other values."""
    def value(m):  # the same form: its decimal sign (the monitor's locale) and places
        whole, point, places = m.group(2), m.group(3) or b".", m.group(4) or b""
        v = float(whole + b"." + (places or b"0")) * (1 + 0.01 * ((step + len(whole)) % 7 - 3))
        return m.group(1) + (b"%.*f" % (len(places), v)).replace(b".", point) + m.group(5)

    def raw(m):
        return m.group(1) + (b"%.7g" % (float(m.group(2)) * (1 + 0.001 * (step % 5))))

    return RAW.sub(raw, VALUE.sub(value, document))


class Periodic:
    """Runs `step` on a thread of its own every `every` seconds (and once at the start when
    `at_once`) for as long as the with-block lasts."""

    def __init__(self, every, step, at_once=False):
        self.every, self.step, self.at_once = every, step, at_once
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        if self.at_once:
            self.step()
        while not self.done.wait(self.every):
            self.step()

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join()


def changing_values(lhm, document, interval, variants=8):
    """Serves the document with other values every interval, as the real monitor does: a
    document that repeats itself byte for byte would spare the service work it does on a PC."""
    documents = [with_new_values(document, k) for k in range(variants)]
    turn = iter(range(1, 1 << 62))
    return Periodic(max(0.05, interval), lambda: lhm.set_document(documents[next(turn) % variants]))


def duration(text):
    for unit, scale in (("ms", 0.001), ("s", 1.0), ("m", 60.0)):
        if text.endswith(unit) and text[: -len(unit)].replace(".", "", 1).isdigit():
            return float(text[: -len(unit)]) * scale
    raise argparse.ArgumentTypeError("a duration like 1s or 50ms")


def build_baseline(revision, workdir, target="service_driver"):
    """The build folder of `target` built from `revision`'s sources (with this checkout's bench
    folder)."""
    src = os.path.join(workdir, "src")
    os.makedirs(src)
    archive = subprocess.run(["git", "-C", REPO, "archive", revision], check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", src], input=archive, check=True)
    shutil.rmtree(os.path.join(src, "bench"), ignore_errors=True)
    shutil.copytree(HERE, os.path.join(src, "bench"), ignore=shutil.ignore_patterns("__pycache__"))
    os.symlink(os.path.join(REPO, "node_modules"), os.path.join(src, "node_modules"))
    build = os.path.join(workdir, "build")
    subprocess.run(["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DZH_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", target], check=True,
                   stdout=subprocess.DEVNULL)
    return build


def thread_cpu(pid):
    """Each thread's CPU time so far, in seconds, to the nanosecond (the process's own figure in
    /proc/PID/stat counts in hundredths of a second: 0.17 ms a tick over a minute)."""
    times = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                times[tid] = int(f.read().split()[0]) / 1e9
        except FileNotFoundError:  # a thread that just ended
            pass
    return times


def cpu_between(samples):
    """The CPU the process used from the first sample to the last: every thread's last figure
    less its first (a thread that ended meanwhile counts up to the last sample that saw it)."""
    last = {}
    for s in samples:
        last.update(s.cpu)
    return sum(t - samples[0].cpu.get(tid, 0.0) for tid, t in last.items())


def wake_ups(pid):
    """How often the process's threads have been put to sleep and woken (or set aside for another
    program) so far: on a virtual machine each costs tens of microseconds of CPU by itself."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                total += sum(int(line.split()[1]) for line in f if "ctxt_switches:" in line)
        except FileNotFoundError:  # a thread that just ended
            pass
    return total


class Sample:
    def __init__(self, pid):
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        self.cpu = thread_cpu(pid)
        self.rss = int(fields[21]) * PAGE
        self.threads = int(fields[17])
        self.files = len(os.listdir("/proc/%d/fd" % pid))
        self.wakes = wake_ups(pid)
        self.at = time.monotonic()


AUTO_TILES = ["CPU", "GPU", "GPUHOT", "GPUMEM", "MB", "VRM", "MEM", "DRV", "PWR"]


def write_layouts(cfg):
    """A saved shared layout and one of each display's own, and a board chosen for one display,
    as a user's settings folder holds."""
    for name, prefix in (("config.json", ""), ("config-SN-BENCH1.json", "A "), ("config-SN-BENCH2.json", "B ")):
        slots = [{"enabled": True, "label": prefix + key, "sensor": "auto:" + key} for key in AUTO_TILES]
        with open(os.path.join(cfg, name), "w") as f:
            json.dump({"version": 1, "slots": slots}, f, indent=2)
    with open(os.path.join(cfg, "boards.json"), "w") as f:
        json.dump({"SN-BENCH1": "WS7B"}, f, separators=(",", ":"))


def start_display(tmp, name):
    link = os.path.join(tmp, name)
    proc = subprocess.Popen([sys.executable, os.path.join(TOOLS, "display_sim.py"), "--link", link],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    proc.stdout.readline()  # the device path: the simulator is ready
    return proc, link


def open_chart(cfg):
    """A control panel page with a chart open: the panel touches "charts.request" every few
    seconds while it serves the chart, and the service then saves its histories every 2 s."""
    def touch():
        with open(os.path.join(cfg, "charts.request"), "w") as f:
            f.write("bench")
    return Periodic(5, touch, at_once=True)


def sample_run(service, lhm, seconds, settle, ticks):
    """The service's samples over the run, and the ticks (sensor fetches) it made meanwhile."""
    time.sleep(settle)
    samples = [Sample(service.pid)]
    fetches = lhm.data_requests
    end = samples[0].at + seconds

    def running():
        if ticks:  # as many ticks as asked, however long the ticks' own work takes
            return lhm.data_requests - fetches < ticks
        return time.monotonic() < end

    while running():
        time.sleep(min(1.0, max(0.01, end - time.monotonic())))
        if service.poll() is not None:
            raise SystemExit("the service ended early with status %d" % service.returncode)
        samples.append(Sample(service.pid))
    return samples, lhm.data_requests - fetches


def measure(driver, lhm, interval, seconds, settle, ticks=None, chart_open=False):
    with tempfile.TemporaryDirectory(prefix="zh-bench-") as tmp:
        cfg = os.path.join(tmp, "settings")
        os.makedirs(cfg)
        write_layouts(cfg)
        displays = [start_display(tmp, n) for n in ("ttyA", "ttyB")]
        env = dict(os.environ, THERMAVIX_CONFIG_DIR=cfg)
        argv = [driver]
        for _, link in displays:
            argv += ["--port", link]
        ms = round(interval * 1000)
        if ms < 100:  # below the command line's least interval: the reader loop directly
            argv += ["--tick", str(ms), "--lhm", lhm.url]
        else:
            argv += ["--", "-lhm", lhm.url, "-interval", "%dms" % ms]
        chart = open_chart(cfg) if chart_open else contextlib.nullcontext()
        service = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            with chart:
                samples, fetches = sample_run(service, lhm, seconds, settle, ticks)
        finally:
            service.kill()
            service.wait()
            for proc, _ in displays:
                proc.kill()
                proc.wait()
    first, last = samples[0], samples[-1]
    wall = last.at - first.at
    cpu = cpu_between(samples)
    tenth = max(1, len(samples) // 10)
    early, late = samples[:tenth], samples[-tenth:]
    return {
        "cpu %": 100.0 * cpu / wall,
        "cpu ms/tick": 1000.0 * cpu / max(1, fetches),
        "wakes/s": (last.wakes - first.wakes) / wall,
        "rss MB": max(s.rss for s in samples) / 1e6,
        "threads": max(s.threads for s in samples),
        "open files": max(s.files for s in samples),
        "ticks": fetches,
        "rss growth MB": (max(s.rss for s in late) - max(s.rss for s in early)) / 1e6,
        "thread growth": max(s.threads for s in late) - max(s.threads for s in early),
        "file growth": max(s.files for s in late) - max(s.files for s in early),
    }


def print_row(name, r, keys):
    print("%-20s" % name + "".join(("%15.3f" if isinstance(r[k], float) else "%15d") % r[k] for k in keys),
          flush=True)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build", "linux-release"))
    ap.add_argument("--baseline", help="a git revision whose service is measured first, for comparison "
                    "(or the build folder of one, made by an earlier run)")
    ap.add_argument("--interval", type=duration, default=1.0)
    ap.add_argument("--seconds", type=float, default=120)
    ap.add_argument("--ticks", type=int, help="run this many ticks instead of --seconds")
    ap.add_argument("--settle", type=float, default=5, help="seconds before the measurement starts")
    ap.add_argument("--chart-open", action="store_true",
                    help="a chart open in the control panel all along (histories saved every 2 s)")
    ap.add_argument("--rounds", type=int, default=1,
                    help="measure each build this many times, taking turns, and report the medians")
    a = ap.parse_args(argv)
    seconds = a.ticks * a.interval if a.ticks else a.seconds

    runs = []
    workdir = tempfile.mkdtemp(prefix="zh-baseline-")
    try:
        if a.baseline:
            folder = a.baseline
            if not os.path.isdir(folder):
                folder = build_baseline(a.baseline, workdir)
            runs.append(("baseline", os.path.join(folder, "bench", "service_driver")))
        runs.append(("this build", os.path.join(a.build, "bench", "service_driver")))
        with open(largest_fixture(), "rb") as f:
            document = f.read()
        lhm = LhmServer(document)
        lhm.set_keep_alive(True)  # as the real monitor answers
        lhm.start()
        try:
            with changing_values(lhm, document, a.interval):
                print("service with 2 displays, interval %gs, %.0f s each, %s, %d CPUs, load %.1f"
                      % (a.interval, seconds, "a chart open" if a.chart_open else "no chart open",
                         os.cpu_count(), os.getloadavg()[0]), flush=True)
                keys = ["cpu %", "cpu ms/tick", "wakes/s", "rss MB", "threads", "open files", "ticks",
                        "rss growth MB", "thread growth", "file growth"]
                print("%-20s" % "" + "".join("%15s" % k for k in keys))
                results = {name: [] for name, _ in runs}
                for _ in range(a.rounds):
                    for name, driver in runs:
                        r = measure(driver, lhm, a.interval, seconds, a.settle, a.ticks, a.chart_open)
                        results[name].append(r)
                        print_row(name, r, keys)
                if a.rounds > 1:
                    for name, rs in results.items():
                        print_row(name + " (median)", {k: statistics.median(r[k] for r in rs) for k in keys}, keys)
        finally:
            lhm.stop()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
