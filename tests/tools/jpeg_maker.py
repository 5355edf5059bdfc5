#!/usr/bin/env python3
"""Makes real JPEG pictures for the picture tests, without an image library: each 8 x 8 block
is one flat colour (a diagonal pattern of greys), so only the DC coefficients carry data.
Baseline (SOF0) or progressive (SOF2: a DC scan, then one AC scan per component), any size,
and padded with comment segments to an exact byte count when asked.

  jpeg_maker.py OUT WIDTH HEIGHT [--progressive] [--size BYTES]
"""
import argparse
import struct
import sys

COMPONENTS = 3
# One quantisation table: 8 for every coefficient makes a flat block's DC its level - 128.
QUANT = 8
# Huffman tables written for these pictures: every DC category a 4-bit code (0000 to 1011),
# and for AC the end-of-block symbol alone, as "00".
DC_BITS = [0, 0, 0, 12] + [0] * 12
DC_VALUES = list(range(12))
AC_BITS = [0, 1] + [0] * 14
AC_VALUES = [0x00]


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0x00)  # byte stuffing
                self.acc = self.n = 0

    def finish(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)  # pad with one bits
        return bytes(self.out)


def put_dc(w, diff):
    size = abs(diff).bit_length()
    w.put(size, 4)  # the category's 4-bit code is the category itself
    if size:
        w.put(diff if diff > 0 else diff + (1 << size) - 1, size)


def block_levels(width, height):
    """The level (DC value, level - 128) of every block of every component, in block order."""
    bw, bh = (width + 7) // 8, (height + 7) // 8
    luma = [[((bx * 3 + by * 5) % 200) + 20 - 128 for bx in range(bw)] for by in range(bh)]
    chroma = [[(bx // 4) % 16 - 8 for bx in range(bw)] for by in range(bh)]
    return bw, bh, [luma, chroma, [[-v for v in row] for row in chroma]]


def tables():
    dqt = segment(0xDB, bytes([0]) + bytes([QUANT] * 64))
    dht = segment(0xC4, bytes([0x00]) + bytes(DC_BITS) + bytes(DC_VALUES)
                  + bytes([0x10]) + bytes(AC_BITS) + bytes(AC_VALUES))
    return dqt, dht


def frame(marker, width, height):
    comps = b"".join(bytes([i + 1, 0x11, 0]) for i in range(COMPONENTS))
    return segment(marker, struct.pack(">BHHB", 8, height, width, COMPONENTS) + comps)


def scan_header(comps, ss, se):
    body = bytes([len(comps)]) + b"".join(bytes([c + 1, 0x00]) for c in comps) + bytes([ss, se, 0])
    return segment(0xDA, body)


def baseline_data(bw, bh, levels):
    w = BitWriter()
    prev = [0] * COMPONENTS
    for by in range(bh):
        for bx in range(bw):
            for c in range(COMPONENTS):
                put_dc(w, levels[c][by][bx] - prev[c])
                prev[c] = levels[c][by][bx]
                w.put(0b00, 2)  # end of block
    return w.finish()


def progressive_scans(bw, bh, levels):
    w = BitWriter()
    prev = [0] * COMPONENTS
    for by in range(bh):
        for bx in range(bw):
            for c in range(COMPONENTS):
                put_dc(w, levels[c][by][bx] - prev[c])
                prev[c] = levels[c][by][bx]
    out = scan_header(range(COMPONENTS), 0, 0) + w.finish()
    for c in range(COMPONENTS):
        w = BitWriter()
        for _ in range(bw * bh):
            w.put(0b00, 2)  # a run of one empty block
        out += scan_header([c], 1, 63) + w.finish()
    return out


def comments(n):
    """Comment segments of exactly n bytes in all (n is 0 or at least 4)."""
    out = b""
    while n > 0:
        take = min(n, 65537)
        if 0 < n - take < 4:
            take -= 4
        out += segment(0xFE, b"x" * (take - 4))
        n -= take
    return out


def make(width, height, progressive=False, size=None):
    bw, bh, levels = block_levels(width, height)
    dqt, dht = tables()
    app0 = segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    if progressive:
        body = frame(0xC2, width, height) + dht + progressive_scans(bw, bh, levels)
    else:
        body = frame(0xC0, width, height) + dht + scan_header(range(COMPONENTS), 0, 63) \
            + baseline_data(bw, bh, levels)
    head = b"\xFF\xD8" + app0 + dqt
    tail = b"\xFF\xD9"
    if size is not None:
        pad = size - len(head) - len(body) - len(tail)
        if pad < 0 or 0 < pad < 4:
            raise ValueError("cannot make %d bytes (the picture alone is %d)" % (size, size - pad))
        head += comments(pad)
    return head + body + tail


def main(argv=None):
    ap = argparse.ArgumentParser(description="Makes a JPEG picture of flat 8x8 blocks")
    ap.add_argument("out")
    ap.add_argument("width", type=int)
    ap.add_argument("height", type=int)
    ap.add_argument("--progressive", action="store_true")
    ap.add_argument("--size", type=int, help="pad to exactly this many bytes")
    a = ap.parse_args(argv)
    with open(a.out, "wb") as f:
        f.write(make(a.width, a.height, a.progressive, a.size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
