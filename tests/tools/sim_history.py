"""Chart history of the display simulator: a store of samples (one per period, a sequence
number and eight values), answered as header, data and end lines to "#HQ" / "#HQ,N", and
streamed live once a period after "#HL,1".

Mixed into DisplaySim; its state lives on the simulator object.

Run-time commands:
  hist N            hold N samples (sequence 1 to N) and forget the rest
  histlive on|off   stream live samples (as "#HL,1" does) or stop
  histskip N        leave N sequence numbers out before the next live sample (a gap)
  histoff on|off    ignore history requests, as firmware without history does
  restart           the display starts again: a new count from 1 and a lower uptime
"""
import time

# Sequence numbers whose samples have no values at all, or only some: a real display has
# these while a probe is unplugged.
EMPTY_ALL = 5
EMPTY_SOME = 7


def sample_values(seq):
    """The eight values of a sample: temperatures in tenths of a degree, then RPM; None where
    the display has none."""
    values = [400 + seq % 50, 410 + seq % 40, 250, 255, 1200 + seq, 1300, 2400 + seq % 7, -1]
    if seq % 10 == EMPTY_ALL:
        return [None] * 8
    if seq % 10 == EMPTY_SOME:
        values[2] = values[3] = None
    return values


def data_line(seq):
    return "#HD,%d,%s" % (seq, ",".join("" if v is None else str(v) for v in sample_values(seq)))


class HistoryMixin:
    HISTORY_HANDLERS = {
        "#HL": "on_hist_live",
        "#HQ": "on_hist_query",
    }
    HISTORY_COMMANDS = {
        "hist": "cmd_hist",
        "histlive": "cmd_histlive",
        "histskip": "cmd_histskip",
        "histoff": "cmd_histoff",
        "restart": "cmd_restart",
    }

    def init_history(self, options):
        """Takes the history options out of `options`."""
        self.hist_period = options.pop("hist_period_ms", 1000)
        self.hist_off = options.pop("no_history", False)
        self.hist_seqs = list(range(1, options.pop("hist_samples", 30) + 1))
        self.hist_live = False
        self.hist_skip = 0
        self.hist_queries = []  # the sequence asked from, per query (0: all)
        self._up_base = options.pop("hist_up", 5000)
        self._up_start = time.monotonic()
        self._live_due = None

    def hist_up(self):
        """The display's uptime counter: grows with time, starts low after a restart."""
        return self._up_base + int(time.monotonic() - self._up_start)

    # ---- answering --------------------------------------------------------------------------

    def on_hist_live(self, line):
        if self.hist_off or line != "#HL,1":
            return
        self.hist_live = True
        if self._live_due is None:
            self._live_due = time.monotonic() + self.hist_period / 1000.0

    def on_hist_query(self, line):
        if self.hist_off:
            return
        since = 0
        if line.startswith("#HQ,"):
            try:
                since = int(line[4:])
            except ValueError:
                return
        self.hist_queries.append(since)
        seqs = [s for s in self.hist_seqs if s >= since]
        first, last = (seqs[0], seqs[-1]) if seqs else (0, 0)
        lines = ["#HB,period=%d,up=%d,first=%d,last=%d" % (self.hist_period, self.hist_up(), first, last)]
        lines += [data_line(s) for s in seqs]
        lines.append("#HE")
        self.answer("\n".join(lines))

    def hist_tick(self):
        """Called by the simulator's loop: a new sample once a period while live."""
        if not self.hist_live or self._live_due is None or time.monotonic() < self._live_due:
            return
        self._live_due += self.hist_period / 1000.0
        seq = (self.hist_seqs[-1] if self.hist_seqs else 0) + 1 + self.hist_skip
        self.hist_skip = 0
        self.hist_seqs.append(seq)
        del self.hist_seqs[:-3600]
        if not self.silent:
            self.send_line(data_line(seq))

    # ---- control ----------------------------------------------------------------------------

    def cmd_hist(self, arg):
        self.hist_seqs = list(range(1, int(arg) + 1))

    def cmd_histlive(self, arg):
        self.hist_live = arg.strip().lower() != "off"
        if self.hist_live and self._live_due is None:
            self._live_due = time.monotonic() + self.hist_period / 1000.0

    def cmd_histskip(self, arg):
        self.hist_skip = int(arg)

    def cmd_histoff(self, arg):
        self.hist_off = arg.strip().lower() != "off"

    def cmd_restart(self, arg):
        self.hist_seqs = []
        self._up_base = 0
        self._up_start = time.monotonic()


def add_history_args(ap):
    ap.add_argument("--hist", type=int, default=30, help="samples held at the start")
    ap.add_argument("--hist-period-ms", type=int, default=1000, help="milliseconds per sample")
    ap.add_argument("--no-history", action="store_true", help="firmware without chart history")


def history_options(a):
    return {"hist_samples": a.hist, "hist_period_ms": a.hist_period_ms, "no_history": a.no_history}

