#!/usr/bin/env python3
"""Draws the Helmsdeck mark, a helm wheel in white on transparent, as logo.svg and as the
128 x 128 RGBA logo.png beside this script. Both come from the one geometry below, so they
stay the same mark. Run it again after changing the geometry; the outputs are committed.
"""
import math
import os
import struct
import zlib

SIZE = 128
C = SIZE / 2
RIM_R, RIM_W = 36.0, 8.0          # the wheel's rim: radius of its centre line, stroke width
HUB_IN, HUB_OUT = 4.5, 12.5       # the hub: a ring between these radii
SPOKES, SPOKE_W = 8, 6.0          # spokes run from the hub out past the rim, round-ended
SPOKE_FROM, SPOKE_TO = 12.0, 50.0
KNOB_AT, KNOB_R = 55.0, 6.5       # a handle at the end of each spoke


def spoke_ends(i):
    a = math.pi * 2 * i / SPOKES - math.pi / 2
    ca, sa = math.cos(a), math.sin(a)
    return ((C + ca * SPOKE_FROM, C + sa * SPOKE_FROM), (C + ca * SPOKE_TO, C + sa * SPOKE_TO),
            (C + ca * KNOB_AT, C + sa * KNOB_AT))


def svg():
    f = lambda v: ("%.2f" % v).rstrip("0").rstrip(".")
    spokes = []
    knobs = []
    for i in range(SPOKES):
        (x0, y0), (x1, y1), (kx, ky) = spoke_ends(i)
        spokes.append("M%s %sL%s %s" % (f(x0), f(y0), f(x1), f(y1)))
        knobs.append('<circle cx="%s" cy="%s" r="%s"/>' % (f(kx), f(ky), f(KNOB_R)))
    hub_r = (HUB_IN + HUB_OUT) / 2
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %d %d" width="%d" height="%d">\n'
        '<title>Zentrova Helmsdeck</title>\n'
        '<g fill="none" stroke="#fff">\n'
        '<circle cx="%s" cy="%s" r="%s" stroke-width="%s"/>\n'
        '<circle cx="%s" cy="%s" r="%s" stroke-width="%s"/>\n'
        '<path d="%s" stroke-width="%s" stroke-linecap="round"/>\n'
        '</g>\n<g fill="#fff">\n%s\n</g>\n</svg>\n'
        % (SIZE, SIZE, SIZE, SIZE, f(C), f(C), f(RIM_R), f(RIM_W), f(C), f(C), f(hub_r),
           f(HUB_OUT - HUB_IN), "".join(spokes), f(SPOKE_W), "\n".join(knobs)))


def inside(x, y):
    r = math.hypot(x - C, y - C)
    if abs(r - RIM_R) <= RIM_W / 2 or HUB_IN <= r <= HUB_OUT:
        return True
    for i in range(SPOKES):
        (x0, y0), (x1, y1), (kx, ky) = spoke_ends(i)
        if math.hypot(x - kx, y - ky) <= KNOB_R:
            return True
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        if math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= SPOKE_W / 2:
            return True
    return False


def png():
    n = 4  # n x n samples per pixel for smooth edges
    rows = bytearray()
    for py in range(SIZE):
        rows.append(0)  # filter: none
        for px in range(SIZE):
            hits = sum(inside(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                       for sx in range(n) for sy in range(n))
            rows += bytes((255, 255, 255, round(255 * hits / (n * n))))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "logo.svg"), "w", encoding="utf-8") as f:
        f.write(svg())
    with open(os.path.join(here, "logo.png"), "wb") as f:
        f.write(png())


if __name__ == "__main__":
    main()
