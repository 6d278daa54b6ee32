#!/usr/bin/env python3
"""Writes the 21 background pictures, resources/backgrounds/145.bmp to 165.bmp.

Each is a quiet, light texture that tiles without a seam: every pattern is a sum
of waves with a whole number of periods across the picture, so the right edge
meets the left and the bottom meets the top. The random numbers come from a
fixed seed, so the files come out the same on every run. 156 is stored with 4
bits per pixel and a 16-colour table; the others with 24.

    tools/make-backgrounds.py [OUTDIR]
"""
import math
import os
import random
import struct
import sys

SIZES = {
    145: (96, 96), 146: (144, 144), 147: (157, 129), 148: (142, 142), 149: (130, 130),
    150: (148, 167), 151: (160, 120), 152: (96, 96), 153: (90, 90), 154: (90, 90),
    155: (96, 96), 156: (79, 92), 157: (96, 96), 158: (96, 96), 159: (96, 96),
    160: (96, 96), 161: (100, 100), 162: (126, 126), 163: (130, 128), 164: (96, 96),
    165: (96, 96),
}


class Waves:
    """A smooth, seamlessly tiling noise: a few waves with whole periods."""

    def __init__(self, rng, width, height, count, most):
        self.terms = []
        for _ in range(count):
            kx, ky = 0, 0
            while kx == 0 and ky == 0:
                kx, ky = rng.randint(-most, most), rng.randint(-most, most)
            amplitude = 1.0 / math.hypot(kx, ky)
            self.terms.append((2 * math.pi * kx / width, 2 * math.pi * ky / height,
                               rng.uniform(0, 2 * math.pi), amplitude))
        self.scale = 1.0 / sum(t[3] for t in self.terms)

    def at(self, x, y):
        return self.scale * sum(a * math.cos(fx * x + fy * y + p) for fx, fy, p, a in self.terms)


def clamp(v):
    return max(0, min(255, int(round(v))))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def texture(kind, colours, rng, w, h):
    fine = Waves(rng, w, h, 14, 9)
    broad = Waves(rng, w, h, 6, 3)
    light, dark = colours
    pixels = []
    for y in range(h):
        row = []
        for x in range(w):
            n, b = fine.at(x, y), broad.at(x, y)
            if kind == "paper":
                t = 0.5 + 0.35 * n + 0.15 * b
            elif kind == "linen":
                weave = 0.5 * math.cos(2 * math.pi * x * (w // 4) / w) + 0.5 * math.cos(2 * math.pi * y * (h // 4) / h)
                t = 0.5 + 0.25 * weave + 0.25 * n
            elif kind == "marble":
                v = math.sin(2 * math.pi * (2 * x / w + 1 * y / h) + 4.0 * b + 1.5 * n)
                t = 0.15 + 0.85 * abs(v) ** 0.35
                t = 1.0 - t
            elif kind == "wood":
                v = math.sin(2 * math.pi * 6 * y / h + 3.0 * b + 0.6 * n)
                t = 0.5 + 0.4 * v + 0.1 * n
            elif kind == "stone":
                t = 0.5 + 0.3 * b + 0.3 * n * abs(b)
            else:  # gradient: a soft wave of colour across the tile
                t = 0.5 + 0.45 * math.cos(2 * math.pi * (x / w + y / h)) * 0.6 + 0.1 * n
            t = max(0.0, min(1.0, t))
            row.append(mix(dark, light, t))
        pixels.append(row)
    return pixels


# (kind, light colour, darker colour): all light enough for black text.
STYLES = [
    ("paper", (250, 246, 234), (232, 224, 204)),
    ("linen", (240, 234, 218), (218, 208, 186)),
    ("marble", (246, 246, 248), (196, 198, 206)),
    ("wood", (236, 214, 178), (212, 182, 140)),
    ("stone", (232, 230, 224), (198, 194, 186)),
    ("gradient", (226, 238, 250), (196, 214, 236)),
    ("paper", (246, 250, 240), (222, 232, 212)),
    ("marble", (250, 242, 238), (214, 196, 190)),
    ("linen", (236, 240, 246), (206, 214, 228)),
    ("gradient", (246, 236, 250), (222, 206, 236)),
    ("stone", (238, 234, 220), (210, 202, 180)),
    ("wood", (242, 226, 204), (220, 196, 168)),
    ("paper", (244, 244, 244), (222, 222, 222)),
    ("gradient", (234, 248, 236), (204, 230, 210)),
    ("marble", (240, 248, 246), (196, 220, 214)),
    ("linen", (250, 240, 226), (228, 212, 190)),
    ("stone", (230, 236, 240), (196, 206, 214)),
    ("gradient", (252, 244, 226), (238, 220, 188)),
    ("wood", (230, 220, 206), (204, 190, 170)),
    ("paper", (240, 246, 252), (216, 226, 238)),
    ("marble", (248, 244, 236), (214, 206, 190)),
]


def bmp24(pixels):
    h, w = len(pixels), len(pixels[0])
    stride = (w * 3 + 3) & ~3
    rows = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b in row:
            line += bytes((clamp(b), clamp(g), clamp(r)))
        rows += line + b"\0" * (stride - len(line))
    return headers(w, h, 24, b"", rows)


def bmp4(pixels):
    """16 colours chosen along the picture's own range, nearest colour per pixel."""
    flat = [p for row in pixels for p in row]
    flat.sort(key=lambda c: sum(c))
    table = [flat[min(len(flat) - 1, int((i + 0.5) * len(flat) / 16))] for i in range(16)]
    table = [tuple(clamp(v) for v in c) for c in table]
    h, w = len(pixels), len(pixels[0])
    stride = ((w + 1) // 2 + 3) & ~3
    rows = bytearray()
    for row in reversed(pixels):
        indices = [min(range(16), key=lambda i: sum((table[i][k] - p[k]) ** 2 for k in range(3)))
                   for p in row]
        if len(indices) % 2:
            indices.append(0)
        line = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, len(indices), 2))
        rows += line + b"\0" * (stride - len(line))
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in table)
    return headers(w, h, 4, colours, rows)


def headers(w, h, bits, colours, rows):
    offset = 14 + 40 + len(colours)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(rows), 2835, 2835,
                       len(colours) // 4, 0)
    return struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset) + info + colours + rows


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources", "backgrounds")
    os.makedirs(out, exist_ok=True)
    for i, (number, (w, h)) in enumerate(sorted(SIZES.items())):
        rng = random.Random(20261212 + number)
        kind, light, dark = STYLES[i]
        pixels = texture(kind, (light, dark), rng, w, h)
        data = bmp4(pixels) if number == 156 else bmp24(pixels)
        with open(os.path.join(out, "%d.bmp" % number), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
