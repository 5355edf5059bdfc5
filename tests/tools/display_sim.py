#!/usr/bin/env python3
"""Display simulator: a pseudo-terminal that answers the display's serial line protocol.

Run as a program it prints the device path as its first stdout line; a test starts it in a
thread through DisplaySim. On a terminal it then shows every line it receives (see LinePrinter)
unless --quiet is given; with its output going anywhere else (a test's pipe) it prints nothing
more, so a reader that stops after the path never blocks it. Every line it receives is
recorded with a time stamp (in memory and, with --record, as JSON lines flushed one by one).
It can misbehave on request: never answer, answer late, leave the first version queries
unanswered, send bytes without a line feed, or disappear (close the pseudo-terminal).

Run-time control (--control FILE: commands appended as lines; --stdin: commands on stdin):
  le [k=v,...]        send "#LE," with the given (or the current) LED settings
  raw TEXT            send TEXT and a line feed
  garbage [N]         send N bytes (default 5000) without a line feed
  silent on|off       stop or resume answering
  delay MS            answer every query MS milliseconds late
  dropvq N            leave the next N "#VQ" queries unanswered
  set KEY=VALUE ...   change ver, board, lsync ("none" leaves lsync out of "#VR,")
  disappear           close the pseudo-terminal, as an unplugged display
  quit                end the simulator
Chart history (sim_history.py) and the picture store (sim_picture.py) add their own.
"""
import argparse
import json
import os
import pty
import select
import shutil
import sys
import termios
import threading
import time

from sim_history import HistoryMixin, add_history_args, history_options
from sim_picture import PictureMixin, add_picture_args, picture_options

DEFAULT_SETTINGS = {"eff": "1", "col": "ff0000", "bri": "80", "spd": "50"}


def pairs_text(table):
    return ",".join(f"{k}={v}" for k, v in table.items())


def parse_pairs(text):
    out = {}
    for piece in text.split(","):
        if "=" in piece:
            k, v = piece.split("=", 1)
            out[k] = v
    return out


class DisplaySim(HistoryMixin, PictureMixin):
    # Messages from the PC by their code: the handler's name; chart history and background
    # picture come from their own modules.
    HANDLERS = {
        "#VQ": "on_version_query",
        "#LQ": "on_led_query",
        **HistoryMixin.HISTORY_HANDLERS,
        **PictureMixin.PICTURE_HANDLERS,
    }

    # Control commands: the handler's name.
    COMMANDS = {
        "le": "cmd_le",
        "raw": "cmd_raw",
        "garbage": "cmd_garbage",
        "silent": "cmd_silent",
        "delay": "cmd_delay",
        "dropvq": "cmd_dropvq",
        "set": "cmd_set",
        "disappear": "cmd_disappear",
        "quit": "cmd_quit",
        **HistoryMixin.HISTORY_COMMANDS,
        **PictureMixin.PICTURE_COMMANDS,
    }

    def __init__(self, ver="1.0.20", board="WS7B", lsync="1", settings=None, record=None,
                 control=None, link=None, silent=False, delay_ms=0, drop_vq=0, **more):
        self.ver = ver
        self.board = board
        self.lsync = lsync  # value of "lsync" in "#VR,", None to leave the key out
        self.settings = dict(settings if settings is not None else DEFAULT_SETTINGS)
        self.silent = silent
        self.delay = delay_ms / 1000.0
        self.drop_vq = drop_vq
        self.received = []  # (unix time, line) in arrival order
        self.gone = False
        self.init_history(more)
        self.init_picture(more)
        if more:
            raise TypeError("unknown options: " + ", ".join(more))

        self._lock = threading.Condition()
        self._outbox = []  # (due monotonic time, bytes), kept in due order
        self._wbuf = bytearray()
        self._rbuf = b""
        self._stop = threading.Event()
        self._thread = None
        self._record = open(record, "a", encoding="utf-8") if record else None
        self._control = control
        self._control_pos = 0
        self._stdin = False

        self.master, self.slave = pty.openpty()
        self.path = os.ttyname(self.slave)
        # No echo: the simulator's own answers must not come back to it as received lines.
        # Everything else stays as the terminal starts, so a client that forgets raw mode shows
        # up (a carriage return before every line feed).
        attrs = termios.tcgetattr(self.slave)
        attrs[3] &= ~(termios.ECHO | termios.ECHOE | termios.ECHOK | termios.ECHONL)
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        os.set_blocking(self.master, False)
        self.link = link
        if link:
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(self.path, link)

    # ---- life cycle -------------------------------------------------------------------------

    def start(self):
        self._thread = threading.Thread(target=self.run, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        if self._thread and self._thread is not threading.current_thread():
            self._thread.join(5)
        self._close_pty()
        if self._record:
            self._record.close()
            self._record = None
        if self.link and os.path.islink(self.link):
            os.unlink(self.link)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def run(self, exit_after=None, parent=None):
        started = time.monotonic()
        while not self._stop.is_set():
            if exit_after and time.monotonic() - started > exit_after:
                break
            if parent is not None and os.getppid() != parent:
                break  # the test that started us is gone
            self._poll_control()
            self.hist_tick()
            self._flush()
            if self.gone:
                time.sleep(0.01)
                continue
            try:
                ready, _, _ = select.select([self.master], [], [], 0.005)
            except (OSError, ValueError):
                ready = []
            if not ready:
                continue
            try:
                data = os.read(self.master, 4096)
            except BlockingIOError:
                continue
            except OSError:
                time.sleep(0.005)  # no client has the port open
                continue
            self._take(data)

    # ---- receiving --------------------------------------------------------------------------

    def _take(self, data):
        self._rbuf += data
        while b"\n" in self._rbuf:
            raw, self._rbuf = self._rbuf.split(b"\n", 1)
            line = raw.decode("latin-1")
            self._note(line)
            code = line.strip(" \t\r")[:3]
            handler = self.HANDLERS.get(code)
            if handler:
                getattr(self, handler)(line.strip(" \t\r"))

    # Called with every received line when set: the program's view of what arrives.
    echo = None

    def _note(self, line):
        if self.echo:
            self.echo(line)
        t = time.time()
        with self._lock:
            self.received.append((t, line))
            self._lock.notify_all()
        if self._record:
            self._record.write(json.dumps({"t": t, "line": line}) + "\n")
            self._record.flush()

    def lines(self):
        with self._lock:
            return [line for _, line in self.received]

    def wait_for(self, predicate, timeout=5.0):
        """Waits until predicate(list of received lines) is true; returns it."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                lines = [line for _, line in self.received]
                if predicate(lines):
                    return True
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._lock.wait(left)

    # ---- answering --------------------------------------------------------------------------

    def on_version_query(self, line):
        if self.drop_vq > 0:
            self.drop_vq -= 1
            return
        reply = f"#VR,ver={self.ver},board={self.board}"
        if self.lsync is not None:
            reply += f",lsync={self.lsync}"
        self.answer(reply)

    def on_led_query(self, line):
        self.answer("#LS," + pairs_text(self.settings))

    def answer(self, line):
        """A reply to a query: subject to silence and delay."""
        if self.silent:
            return
        self.send_bytes((line + "\n").encode("latin-1"), self.delay)

    def send_line(self, line):
        self.send_bytes((line + "\n").encode("latin-1"))

    def send_bytes(self, data, delay=0.0):
        with self._lock:
            self._outbox.append((time.monotonic() + delay, bytes(data)))
            self._outbox.sort(key=lambda e: e[0])

    def send_led_event(self, settings=None):
        if settings:
            self.settings = dict(settings)
        self.send_line("#LE," + pairs_text(self.settings))

    def disappear(self):
        self.gone = True
        self._close_pty()

    def _flush(self):
        now = time.monotonic()
        with self._lock:
            while self._outbox and self._outbox[0][0] <= now:
                self._wbuf += self._outbox.pop(0)[1]
            if not self._wbuf or self.gone:
                return
            try:
                n = os.write(self.master, self._wbuf)
                del self._wbuf[:n]
            except (BlockingIOError, OSError):
                pass

    def _close_pty(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
        self.master = self.slave = -1

    # ---- control ----------------------------------------------------------------------------

    def command(self, text):
        words = text.strip().split(None, 1)
        if not words:
            return
        handler = self.COMMANDS.get(words[0].lower())
        if handler:
            getattr(self, handler)(words[1] if len(words) > 1 else "")

    def cmd_le(self, arg):
        self.send_led_event(parse_pairs(arg) if arg else None)

    def cmd_raw(self, arg):
        self.send_line(arg)

    def cmd_garbage(self, arg):
        self.send_bytes(b"x" * (int(arg) if arg else 5000))

    def cmd_silent(self, arg):
        self.silent = arg.strip().lower() != "off"

    def cmd_delay(self, arg):
        self.delay = int(arg) / 1000.0

    def cmd_dropvq(self, arg):
        self.drop_vq = int(arg)

    def cmd_set(self, arg):
        for word in arg.split():
            key, _, value = word.partition("=")
            if key == "lsync" and value == "none":
                value = None
            if key in ("ver", "board", "lsync"):
                setattr(self, key, value)

    def cmd_disappear(self, arg):
        self.disappear()

    def cmd_quit(self, arg):
        self._stop.set()

    def _poll_control(self):
        if self._control:
            try:
                with open(self._control, "rb") as f:
                    f.seek(self._control_pos)
                    chunk = f.read()
            except OSError:
                chunk = b""
            # Only whole lines: a command being appended is taken on a later look.
            end = chunk.rfind(b"\n") + 1
            if end:
                self._control_pos += end
                for line in chunk[:end].decode("utf-8", "replace").splitlines():
                    self.command(line)
        if self._stdin:
            while select.select([sys.stdin], [], [], 0)[0]:
                line = sys.stdin.readline()
                if not line:
                    self._stdin = False
                    break
                self.command(line)


class LinePrinter:
    """What arrives, for a person watching the simulator's terminal: one line per message after
    the time of day, control characters shown as escapes ("\\r"), every line cut to the
    terminal's width. Runs of bulky lines are folded into one summary line: the nine "#SC"
    lines of an update (their tile titles), the "#WD" data lines of a picture (their count).
    "#SV" lines are shown shortened (short_values)."""

    FOLDED = ("#SC,", "#WD,")

    def __init__(self, out=None, width=None):
        self.out = out or sys.stdout
        self.width = width
        self._run = []  # the run of folded lines not shown yet, trimmed

    def __call__(self, line):
        trimmed = line.strip(" \t\r")
        code = trimmed[:4]
        if self._run and self._run[0][:4] != code:
            self.flush()
        if code in self.FOLDED:
            self._run.append(trimmed)
            if code == "#SC," and len(self._run) == 9:
                self.flush()
            return
        if code == "#SV," and "\r" not in line:
            self._show(self.short_values(trimmed))
            return
        self._show(line.encode("unicode_escape").decode("ascii") if line else "(empty line)")

    @staticmethod
    def short_values(line):
        """A "#SV," line without the tile numbers when they count up from 0 (the values stand
        in tile order, "-" for an empty one); with any gap it stays as it came."""
        items = [item.partition("=") for item in line[4:].split(",")]
        if [index for index, _, _ in items] != [str(i) for i in range(len(items))]:
            return line
        return "#SV " + " ".join(value or "-" for _, _, value in items)

    def flush(self):
        run, self._run = self._run, []
        if not run:
            return
        if run[0].startswith("#SC,"):
            titles = [l.split(",", 7)[-1] for l in run]
            self._show("#SC x%d: %s" % (len(run), " | ".join(titles)))
        else:
            self._show("#WD x%d (picture data, %d bytes)" % (len(run), sum(len(l) + 1 for l in run)))

    def _show(self, text):
        width = self.width or shutil.get_terminal_size((100, 24)).columns
        text = time.strftime("%H:%M:%S ") + text
        if len(text) > width:
            text = text[:max(width, 20) - 3] + "..."
        try:
            self.out.write(text + "\n")
            self.out.flush()
        except (OSError, ValueError):
            self.out = open(os.devnull, "w")  # the terminal is gone; keep answering


def main(argv=None):
    ap = argparse.ArgumentParser(description="Display simulator on a pseudo-terminal")
    ap.add_argument("--ver", default="1.0.20", help="firmware version reported")
    ap.add_argument("--board", default="WS7B", help="board id reported (any text)")
    ap.add_argument("--lsync", default="1", help='value of "lsync"; "none" leaves it out')
    ap.add_argument("--settings", default=pairs_text(DEFAULT_SETTINGS), help="LED settings k=v,...")
    ap.add_argument("--record", help="append every received line here as JSON lines")
    ap.add_argument("--control", help="file of run-time commands, appended as lines")
    ap.add_argument("--stdin", action="store_true", help="also take commands from stdin")
    ap.add_argument("--link", help="make a symbolic link to the device at this path")
    ap.add_argument("--silent", action="store_true", help="never answer")
    ap.add_argument("--delay-ms", type=int, default=0, help="answer this late")
    ap.add_argument("--drop-vq", type=int, default=0, help="leave the first N #VQ unanswered")
    ap.add_argument("--exit-after", type=float, default=0, help="end after this many seconds")
    add_history_args(ap)
    add_picture_args(ap)
    ap.add_argument("--quiet", action="store_true",
                    help="do not show received lines (shown only on a terminal anyway)")
    a = ap.parse_args(argv)
    sim = DisplaySim(ver=a.ver, board=a.board, lsync=None if a.lsync == "none" else a.lsync,
                     settings=parse_pairs(a.settings), record=a.record, control=a.control,
                     link=a.link, silent=a.silent, delay_ms=a.delay_ms, drop_vq=a.drop_vq,
                     **history_options(a), **picture_options(a))
    sim._stdin = a.stdin
    sys.stdout.write(sim.path + "\n")
    if not a.quiet and sys.stdout.isatty():
        sim.echo = LinePrinter()
        sys.stdout.write("Showing the lines that arrive (--quiet hides them); Ctrl+C ends.\n")
    sys.stdout.flush()
    try:
        sim.run(exit_after=a.exit_after or None, parent=os.getppid())
    except KeyboardInterrupt:
        pass
    finally:
        if sim.echo:
            sim.echo.flush()
        sim.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
