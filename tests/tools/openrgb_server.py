#!/usr/bin/env python3
"""OpenRGB SDK server stand-in: speaks the SDK protocol on loopback the way the real server does.

It serves real controller records (the byte captures in tests/fixtures/openrgb/, decoded at the
protocol version they were captured at) and re-encodes them at whatever version a client asks
for, 0 to 5. What it does, as the real server does it:

  - packet 40 is answered with the server's own highest version; from then on the client's
    packets are read at the lower of the two (a server of version 0 does not know packet 40
    and never answers it);
  - packet 1 is answered in the layout of the version carried as its 4-byte payload (an empty
    payload means version 0), never above the server's own; a controller index past the end
    gets no reply;
  - packet 1101 overwrites the mode named by its index from the payload, read at the client's
    version, and makes it the active mode; 1050 sets the LED colours; a record whose size field
    differs from the packet size ends the connection;
  - unknown packets are read and ignored.

Misbehaviour on request: "device list updated" packets (id 100, empty) before every reply
(`chatter`), silence, controllers that ignore mode updates (`stuck`), replies in a fixed layout
whatever was asked (`record_version`), mode updates taken only when their record fits the
client's layout exactly (`exact_modes`), and one bad reply header (`badmagic`, `huge`).

Tests start it in-process (OpenRGBServer) or as a program, which prints its port as the first
stdout line. Every packet and every change of a controller is recorded (in memory and, with
--record, as JSON lines). Run-time commands (--control FILE, appended as lines):
  silent on|off    stop or resume answering
  chatter on|off   send "device list updated" before every reply
  announce         send one "device list updated" packet to every client now
  down             stop listening and drop every client (the port is closed)
  up               listen on the same port again
  stuck N|-N       controller N ignores (or, with -N, takes again) mode updates
  badmagic         the next reply starts with "ORGX" instead of "ORGB"
  huge             the next reply announces 16,777,217 payload bytes
  quit             end the program

With --claim the program first takes the turn at 127.0.0.1:6742 (see default_port_claim) and
listens there, holding the turn until it ends; with --down it starts without listening (as if
OpenRGB were not running) until an "up" command.

With --dump INDEX --at VERSION it prints controller INDEX's record at VERSION in hexadecimal
and ends; --dump-all prints every controller at every version (tests use them to get the real
records in every layout).
"""
import argparse
import contextlib
import copy
import json
import os
import socket
import struct
import sys
import threading
import time
import unittest
from dataclasses import asdict, dataclass, field
from typing import List, Optional

from port_turn import port_turn

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures", "openrgb")
PROTOCOL_MAX = 5
MAGIC = b"ORGB"
# The address the program always talks to.
DEFAULT_PORT = 6742

REQUEST_CONTROLLER_COUNT = 0
REQUEST_CONTROLLER_DATA = 1
REQUEST_PROTOCOL_VERSION = 40
SET_CLIENT_NAME = 50
DEVICE_LIST_UPDATED = 100
UPDATE_LEDS = 1050
UPDATE_MODE = 1101

# The captured controller records and the protocol version each was captured at.
FIXTURE_RECORDS = [
    (os.path.join("openrgb-net", "08-Receive-RequestControllerData.bin"), 4),
    (os.path.join("openrgb-rs", "thermaltake-riing_v3_controller_data.bin"), 3),
]


# ---- the controller model ------------------------------------------------------------------


@dataclass
class Mode:
    name: str
    value: int = 0
    flags: int = 0
    speed_min: int = 0
    speed_max: int = 0
    brightness_min: int = 0
    brightness_max: int = 0
    colors_min: int = 0
    colors_max: int = 0
    speed: int = 0
    brightness: int = 0
    direction: int = 0
    color_mode: int = 0
    colors: List[int] = field(default_factory=list)


@dataclass
class Segment:
    name: str
    type: int = 0
    start_idx: int = 0
    leds_count: int = 0


@dataclass
class Zone:
    name: str
    type: int = 0
    leds_min: int = 0
    leds_max: int = 0
    leds_count: int = 0
    matrix: Optional[tuple] = None  # (height, width, [values])
    segments: List[Segment] = field(default_factory=list)
    flags: int = 0


@dataclass
class Controller:
    name: str
    type: int = 0
    vendor: str = ""
    description: str = ""
    version: str = ""
    serial: str = ""
    location: str = ""
    active_mode: int = 0
    modes: List[Mode] = field(default_factory=list)
    zones: List[Zone] = field(default_factory=list)
    leds: List[tuple] = field(default_factory=list)  # (name, value)
    colors: List[int] = field(default_factory=list)
    led_alt_names: List[str] = field(default_factory=list)
    flags: int = 0


class ShortRecord(ValueError):
    pass


class _Reader:
    def __init__(self, data, pad=False):
        self.data = bytes(data)
        self.pos = 0
        self.pad = pad  # read zeros past the end instead of failing

    def take(self, n):
        if self.pos + n > len(self.data):
            if not self.pad:
                raise ShortRecord("record ends at byte %d, %d more wanted" % (len(self.data), n))
            chunk = self.data[self.pos:] + bytes(self.pos + n - len(self.data))
        else:
            chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def string(self):
        return self.take(self.u16()).rstrip(b"\0").decode("latin-1")

    def left(self):
        return len(self.data) - self.pos


def _string(s):
    raw = s.encode("latin-1") + b"\0"
    return struct.pack("<H", len(raw)) + raw


def _read_mode_body(r, version, name):
    m = Mode(name=name)
    m.value = r.i32()
    m.flags = r.u32()
    m.speed_min = r.u32()
    m.speed_max = r.u32()
    if version >= 3:
        m.brightness_min = r.u32()
        m.brightness_max = r.u32()
    m.colors_min = r.u32()
    m.colors_max = r.u32()
    m.speed = r.u32()
    if version >= 3:
        m.brightness = r.u32()
    m.direction = r.u32()
    m.color_mode = r.u32()
    m.colors = [r.u32() for _ in range(r.u16())]
    return m


def _mode_body(m, version):
    out = struct.pack("<iIII", m.value, m.flags, m.speed_min, m.speed_max)
    if version >= 3:
        out += struct.pack("<II", m.brightness_min, m.brightness_max)
    out += struct.pack("<III", m.colors_min, m.colors_max, m.speed)
    if version >= 3:
        out += struct.pack("<I", m.brightness)
    out += struct.pack("<IIH", m.direction, m.color_mode, len(m.colors))
    out += b"".join(struct.pack("<I", c) for c in m.colors)
    return out


def decode_controller(payload, version):
    """A controller record as the server writes it at `version`; it must fit exactly."""
    version = min(version, PROTOCOL_MAX)
    r = _Reader(payload)
    size = r.u32()
    if size != len(payload):
        raise ValueError("record size %d, payload %d bytes" % (size, len(payload)))
    c = Controller(name="")
    c.type = r.i32()
    c.name = r.string()
    if version >= 1:
        c.vendor = r.string()
    c.description = r.string()
    c.version = r.string()
    c.serial = r.string()
    c.location = r.string()
    count = r.u16()
    c.active_mode = r.i32()
    for _ in range(count):
        c.modes.append(_read_mode_body(r, version, r.string()))
    for _ in range(r.u16()):
        z = Zone(name=r.string())
        z.type = r.i32()
        z.leds_min, z.leds_max, z.leds_count = r.u32(), r.u32(), r.u32()
        if r.u16():
            h, w = r.u32(), r.u32()
            z.matrix = (h, w, [r.u32() for _ in range(h * w)])
        if version >= 4:
            for _ in range(r.u16()):
                z.segments.append(Segment(r.string(), r.i32(), r.u32(), r.u32()))
        if version >= 5:
            z.flags = r.u32()
        c.zones.append(z)
    for _ in range(r.u16()):
        c.leds.append((r.string(), r.u32()))
    c.colors = [r.u32() for _ in range(r.u16())]
    if version >= 5:
        c.led_alt_names = [r.string() for _ in range(r.u16())]
        c.flags = r.u32()
    if r.left():
        raise ValueError("%d bytes left over" % r.left())
    return c


def encode_controller(c, version):
    """The controller's record in the layout of protocol `version` (0 to 5)."""
    version = min(version, PROTOCOL_MAX)
    out = struct.pack("<i", c.type) + _string(c.name)
    if version >= 1:
        out += _string(c.vendor)
    for s in (c.description, c.version, c.serial, c.location):
        out += _string(s)
    out += struct.pack("<Hi", len(c.modes), c.active_mode)
    for m in c.modes:
        out += _string(m.name) + _mode_body(m, version)
    out += struct.pack("<H", len(c.zones))
    for z in c.zones:
        out += _string(z.name) + struct.pack("<iIII", z.type, z.leds_min, z.leds_max, z.leds_count)
        if z.matrix:
            h, w, values = z.matrix
            out += struct.pack("<HII", 8 + 4 * h * w, h, w)
            out += b"".join(struct.pack("<I", v) for v in values)
        else:
            out += struct.pack("<H", 0)
        if version >= 4:
            out += struct.pack("<H", len(z.segments))
            for s in z.segments:
                out += _string(s.name) + struct.pack("<iII", s.type, s.start_idx, s.leds_count)
        if version >= 5:
            out += struct.pack("<I", z.flags)
    out += struct.pack("<H", len(c.leds))
    for name, value in c.leds:
        out += _string(name) + struct.pack("<I", value)
    out += struct.pack("<H", len(c.colors))
    out += b"".join(struct.pack("<I", v) for v in c.colors)
    if version >= 5:
        out += struct.pack("<H", len(c.led_alt_names))
        out += b"".join(_string(s) for s in c.led_alt_names)
        out += struct.pack("<I", c.flags)
    return struct.pack("<I", len(out) + 4) + out


def decode_mode_update(payload, version, exact=False):
    """(mode index, Mode) of a 1101 payload read at `version`. The real server reads past a
    short record into whatever follows; here that reads zeros. With `exact` a record that does
    not end where the payload ends is refused (None)."""
    r = _Reader(payload, pad=not exact)
    try:
        r.u32()
        index = r.i32()
        name = r.take(r.u16()).split(b"\0", 1)[0].decode("latin-1")
        mode = _read_mode_body(r, min(version, PROTOCOL_MAX), name)
    except ShortRecord:
        return None
    if exact and r.pos != len(payload):
        return None
    return index, mode


def fixture_controllers():
    """The real controllers of the captures, in a fixed order."""
    out = []
    for rel, version in FIXTURE_RECORDS:
        with open(os.path.join(FIXTURES, rel), "rb") as f:
            out.append(decode_controller(f.read(), version))
    return out


def controller_from_dict(d):
    """A controller from its JSON form (the dataclass fields; modes, zones and segments as
    objects, a zone's "matrix" as [height, width, values], LEDs as [name, value] pairs)."""
    d = dict(d)
    modes = [Mode(**m) for m in d.pop("modes", [])]
    zones = []
    for z in d.pop("zones", []):
        z = dict(z)
        segments = [Segment(**s) for s in z.pop("segments", [])]
        matrix = z.pop("matrix", None)
        zones.append(Zone(matrix=tuple(matrix) if matrix else None, segments=segments, **z))
    leds = [tuple(l) for l in d.pop("leds", [])]
    return Controller(modes=modes, zones=zones, leds=leds, **d)


def color_list(colors):
    return [{"r": c & 0xFF, "g": (c >> 8) & 0xFF, "b": (c >> 16) & 0xFF} for c in colors]


# ---- the server ----------------------------------------------------------------------------


class _Client:
    def __init__(self, sock, peer):
        self.sock = sock
        self.peer = peer
        self.version = 0
        self.name = ""
        self.wlock = threading.Lock()


class OpenRGBServer:
    def __init__(self, controllers=None, version=PROTOCOL_MAX, host="127.0.0.1", port=0,
                 chatter=False, silent=False, record_version=None, exact_modes=False,
                 stuck=(), record=None, control=None):
        self.controllers = controllers if controllers is not None else fixture_controllers()
        self.version = version  # the server's highest protocol version; 0: knows no packet 40
        self.chatter = chatter
        self.silent = silent
        self.record_version = record_version
        self.exact_modes = exact_modes
        self.stuck = set(stuck)
        self.events = []
        self.connections = 0
        self._lock = threading.Condition()
        self._record = open(record, "a", encoding="utf-8") if record else None
        self._control = control
        self._control_pos = 0
        self._clients = []
        self._next_reply = None  # "badmagic" or "huge"
        self._stop = threading.Event()
        self._threads = []
        self.host = host
        self._listener = self._listen(port)
        self.port = self._listener.getsockname()[1]

    def _listen(self, port):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if port:
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((self.host, port))
        listener.listen(16)
        listener.settimeout(0.05)
        return listener

    @property
    def address(self):
        return "%s:%d" % (self.host, self.port)

    # ---- life cycle ---------------------------------------------------------------------

    def start(self):
        t = threading.Thread(target=self._accept_loop, daemon=True)
        t.start()
        self._threads.append(t)
        return self

    def stop(self):
        self._stop.set()
        for t in list(self._threads):
            t.join(5)
        self._go_down()
        if self._record:
            self._record.close()
            self._record = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def stopped(self):
        return self._stop.is_set()

    # ---- what tests look at --------------------------------------------------------------

    def note(self, event, **fields):
        entry = dict(fields, event=event, t=time.time())
        with self._lock:
            self.events.append(entry)
            self._lock.notify_all()
            if self._record:
                self._record.write(json.dumps(entry) + "\n")
                self._record.flush()

    def packets(self, pkt_id=None):
        with self._lock:
            return [e for e in self.events
                    if e["event"] == "packet" and (pkt_id is None or e["id"] == pkt_id)]

    def wait_for(self, predicate, timeout=10.0):
        """Waits until predicate(events) is true; returns whether it came true."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while not predicate(list(self.events)):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._lock.wait(min(left, 0.1))
            return True

    def held_mode(self, index):
        """The controller's active mode index and that mode as the server now holds it."""
        with self._lock:
            c = self.controllers[index]
            return c.active_mode, copy.deepcopy(c.modes[c.active_mode])

    def _go_down(self):
        """Closes the port and drops every client, as an OpenRGB that was closed."""
        if self._listener is not None:
            try:
                self._listener.close()
            except OSError:
                pass
            self._listener = None
        for c in list(self._clients):
            self._close(c)

    def announce(self):
        for c in list(self._clients):
            self._send(c, 0, DEVICE_LIST_UPDATED, b"")

    # ---- run-time commands ---------------------------------------------------------------

    def command(self, text):
        words = text.split()
        if not words:
            return
        cmd, arg = words[0].lower(), (words[1] if len(words) > 1 else "")
        self.note("command", text=text.strip())
        if cmd == "silent":
            self.silent = arg.lower() != "off"
        elif cmd == "chatter":
            self.chatter = arg.lower() != "off"
        elif cmd == "announce":
            self.announce()
        elif cmd == "stuck":
            n = int(arg)
            if n < 0 or arg.startswith("-"):
                self.stuck.discard(abs(n))
            else:
                self.stuck.add(n)
        elif cmd == "down":
            self._go_down()
            self.note("down")
        elif cmd == "up":
            if self._listener is None:
                self._listener = self._listen(self.port)
            self.note("up")
        elif cmd in ("badmagic", "huge"):
            self._next_reply = cmd
        elif cmd == "quit":
            self._stop.set()

    def _poll_control(self):
        if not self._control:
            return
        try:
            with open(self._control, "rb") as f:
                f.seek(self._control_pos)
                chunk = f.read()
        except OSError:
            return
        end = chunk.rfind(b"\n") + 1
        if end:
            self._control_pos += end
            for line in chunk[:end].decode("utf-8", "replace").splitlines():
                self.command(line)

    # ---- the protocol --------------------------------------------------------------------

    def _accept_loop(self):
        while not self._stop.is_set():
            self._poll_control()
            if self._listener is None:
                time.sleep(0.05)
                continue
            try:
                sock, peer = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            client = _Client(sock, peer)
            with self._lock:
                self.connections += 1
                self._clients.append(client)
            self.note("connect", peer=peer[1])
            t = threading.Thread(target=self._serve, args=(client,), daemon=True)
            t.start()
            self._threads.append(t)

    def _recv_exact(self, client, n):
        buf = b""
        while len(buf) < n:
            try:
                chunk = client.sock.recv(n - len(buf))
            except socket.timeout:
                if self._stop.is_set():
                    return None
                continue
            except OSError:
                return None
            if not chunk:
                return None
            buf += chunk
        return buf

    def _serve(self, client):
        client.sock.settimeout(0.2)
        try:
            while not self._stop.is_set():
                header = self._recv_exact(client, 16)
                if header is None:
                    break
                magic, dev, pkt_id, size = struct.unpack("<4sIII", header)
                if magic != MAGIC:
                    self.note("badmagic", peer=client.peer[1])
                    break
                payload = self._recv_exact(client, size) if size else b""
                if payload is None:
                    break
                self.note("packet", peer=client.peer[1], dev=dev, id=pkt_id, size=size,
                          payload=payload.hex())
                if not self._handle(client, dev, pkt_id, payload):
                    break
        finally:
            self._close(client)

    def _handle(self, client, dev, pkt_id, payload):
        """Acts on one packet; False ends the connection."""
        if pkt_id == REQUEST_CONTROLLER_COUNT:
            self._reply(client, 0, REQUEST_CONTROLLER_COUNT, struct.pack("<I", len(self.controllers)))
        elif pkt_id == REQUEST_CONTROLLER_DATA:
            if dev < len(self.controllers):
                asked = struct.unpack("<I", payload)[0] if len(payload) == 4 else 0
                layout = min(asked, self.version)
                if self.record_version is not None:
                    layout = self.record_version
                with self._lock:
                    record = encode_controller(self.controllers[dev], layout)
                self._reply(client, dev, REQUEST_CONTROLLER_DATA, record)
        elif pkt_id == REQUEST_PROTOCOL_VERSION:
            if self.version >= 1:  # older servers do not know this packet
                self._reply(client, 0, REQUEST_PROTOCOL_VERSION, struct.pack("<I", self.version))
                asked = struct.unpack("<I", payload)[0] if len(payload) == 4 else 0
                client.version = min(asked, self.version, PROTOCOL_MAX)
                self.note("version", peer=client.peer[1], version=client.version)
        elif pkt_id == SET_CLIENT_NAME:
            client.name = payload.split(b"\0", 1)[0].decode("latin-1")
            self.note("client", peer=client.peer[1], name=client.name)
        elif pkt_id in (UPDATE_LEDS, UPDATE_MODE):
            if len(payload) < 4 or struct.unpack("<I", payload[:4])[0] != len(payload):
                self.note("badsize", peer=client.peer[1], id=pkt_id)
                return False  # the server drops a client whose record size is wrong
            if dev < len(self.controllers):
                if pkt_id == UPDATE_LEDS:
                    self._update_leds(dev, payload)
                else:
                    self._update_mode(client, dev, payload)
            if self.chatter:
                self._send(client, 0, DEVICE_LIST_UPDATED, b"")
        return True

    def _update_leds(self, dev, payload):
        count = struct.unpack("<H", payload[4:6])[0]
        colors = [struct.unpack("<I", payload[6 + 4 * i:10 + 4 * i])[0] for i in range(count)
                  if 10 + 4 * i <= len(payload)]
        with self._lock:
            c = self.controllers[dev]
            if count > len(c.colors) or len(colors) != count:
                return
            c.colors[:count] = colors
        self.note("leds", dev=dev, colors=colors)

    def _update_mode(self, client, dev, payload):
        if dev in self.stuck:
            self.note("ignored", dev=dev)
            return
        parsed = decode_mode_update(payload, client.version, exact=self.exact_modes)
        with self._lock:
            c = self.controllers[dev]
            if parsed is None or not 0 <= parsed[0] < len(c.modes):
                parsed = None
            else:
                index, mode = parsed
                if client.version < 3:  # older layouts carry no brightness: it stays as it was
                    old = c.modes[index]
                    mode.brightness_min, mode.brightness_max = old.brightness_min, old.brightness_max
                    mode.brightness = old.brightness
                c.modes[index] = mode
                c.active_mode = index
        if parsed is None:
            self.note("ignored", dev=dev)
        else:
            self.note("mode", dev=dev, index=parsed[0], mode=asdict(parsed[1]))

    def _reply(self, client, dev, pkt_id, payload):
        if self.silent:
            return
        if self.chatter:
            self._send(client, 0, DEVICE_LIST_UPDATED, b"")
        self._send(client, dev, pkt_id, payload)

    def _send(self, client, dev, pkt_id, payload):
        magic, size = MAGIC, len(payload)
        odd, self._next_reply = self._next_reply, None
        if odd == "badmagic":
            magic = b"ORGX"
        elif odd == "huge":
            size = 16 * 1024 * 1024 + 1
        try:
            with client.wlock:
                client.sock.sendall(struct.pack("<4sIII", magic, dev, pkt_id, size) + payload)
        except OSError:
            pass

    def _close(self, client):
        with self._lock:
            if client in self._clients:
                self._clients.remove(client)
        try:
            client.sock.close()
        except OSError:
            pass


@contextlib.contextmanager
def default_port_claim():
    """Claims 127.0.0.1:6742, the address the program always uses, for one test that runs the
    real programs: such tests take turns across test processes (port_turn, the turn the unit
    tests take too). The test is skipped when something else listens there."""
    with port_turn(DEFAULT_PORT):
        with socket.socket() as probe:
            probe.settimeout(0.5)
            if probe.connect_ex(("127.0.0.1", DEFAULT_PORT)) == 0:
                raise unittest.SkipTest("something else listens on 127.0.0.1:%d" % DEFAULT_PORT)
        yield DEFAULT_PORT


def main(argv=None):
    ap = argparse.ArgumentParser(description="OpenRGB SDK server stand-in")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0, help="0 picks a free port")
    ap.add_argument("--version", type=int, default=PROTOCOL_MAX,
                    help="highest protocol version the server speaks (0: no packet 40)")
    ap.add_argument("--chatter", action="store_true", help='"device list updated" before every reply')
    ap.add_argument("--silent", action="store_true", help="accept connections, never answer")
    ap.add_argument("--record-version", type=int, help="answer packet 1 in this layout always")
    ap.add_argument("--exact-modes", action="store_true",
                    help="take only mode updates that fit the client's layout exactly")
    ap.add_argument("--stuck", type=int, action="append", default=[],
                    help="this controller ignores mode updates")
    ap.add_argument("--extra", help="JSON file with a list of further controllers, served after the real ones")
    ap.add_argument("--only-extra", action="store_true", help="serve only the --extra controllers")
    ap.add_argument("--record", help="append every event here as JSON lines")
    ap.add_argument("--control", help="file of run-time commands, appended as lines")
    ap.add_argument("--claim", action="store_true",
                    help="take the turn at 127.0.0.1:%d and listen there" % DEFAULT_PORT)
    ap.add_argument("--down", action="store_true", help='start without listening, until "up"')
    ap.add_argument("--port-file", help="also write the port number into this file")
    ap.add_argument("--exit-after", type=float, default=0, help="end after this many seconds")
    ap.add_argument("--dump", type=int, help="print this controller's record in hexadecimal")
    ap.add_argument("--at", type=int, default=PROTOCOL_MAX, help="the protocol version of --dump")
    ap.add_argument("--dump-all", action="store_true",
                    help='print "INDEX VERSION HEX" for every controller at every version')
    a = ap.parse_args(argv)

    if a.dump is not None:
        sys.stdout.write(encode_controller(fixture_controllers()[a.dump], a.at).hex() + "\n")
        return 0
    if a.dump_all:
        for i, c in enumerate(fixture_controllers()):
            for v in range(PROTOCOL_MAX + 1):
                sys.stdout.write("%d %d %s\n" % (i, v, encode_controller(c, v).hex()))
        return 0

    if not a.claim:
        return serve(a, a.port)
    try:
        with default_port_claim() as port:
            return serve(a, port)
    except unittest.SkipTest as e:
        sys.stderr.write("busy: %s\n" % e)
        return 3


def serve(a, port):
    controllers = [] if a.only_extra else fixture_controllers()
    if a.extra:
        with open(a.extra, encoding="utf-8") as f:
            controllers += [controller_from_dict(d) for d in json.load(f)]
    server = OpenRGBServer(controllers=controllers, version=a.version, host=a.host, port=port, chatter=a.chatter,
                           silent=a.silent, record_version=a.record_version,
                           exact_modes=a.exact_modes, stuck=a.stuck, record=a.record,
                           control=a.control)
    if a.down:
        server.command("down")
    server.start()
    sys.stdout.write("%d\n" % server.port)
    sys.stdout.flush()
    if a.port_file:
        tmp = a.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % server.port)
        os.replace(tmp, a.port_file)
    parent = os.getppid()
    started = time.monotonic()
    try:
        while not server.stopped():
            if a.exit_after and time.monotonic() - started > a.exit_after:
                break
            if os.getppid() != parent:
                break  # whoever started us is gone
            time.sleep(0.05)
    except KeyboardInterrupt:
        pass
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
