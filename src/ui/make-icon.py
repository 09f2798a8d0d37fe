#!/usr/bin/env python3
"""Writes tessor.ico, the programs' icon, next to this script.

The mark: a magnifying glass over a navy square with rounded corners; in the lens a
bold orange "T". Drawn at 16, 20, 24, 32, 40, 48 and 64 pixels as 32-bit images with an
alpha channel and an AND mask, and at 256 pixels as a PNG image (as icons have held
their large sizes since Windows Vista). Edges are smoothed by 8 x 8 samples per pixel;
at 16 pixels the ring and the handle are snapped to whole pixels so that they stay
sharp.

Run it again after changing the picture: python3 src/ui/make-icon.py
Only the standard library is used; the output is the same on every run.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

NAVY = (0x1F, 0x3A, 0x5F)  # red, green, blue
WHITE = (0xFF, 0xFF, 0xFF)
ORANGE = (0xF5, 0x8A, 0x1F)

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
SAMPLES = 8


def in_rounded_square(u, v, radius):
    """(u, v) in [0, 1): inside the square whose corners are quarter circles of `radius`."""
    cx = min(max(u, radius), 1 - radius)
    cy = min(max(v, radius), 1 - radius)
    return (u - cx) ** 2 + (v - cy) ** 2 <= radius * radius


def colour_at(u, v, size):
    """The colour (R, G, B) at (u, v) of the unit square, or None where it is transparent."""
    if not in_rounded_square(u, v, 0.18):
        return None
    # The lens: a ring centred a little up and left; the handle runs down to the right.
    lx, ly = 0.42, 0.42
    outer = 0.27
    ring = 0.085 if size > 16 else 0.125
    d = math.hypot(u - lx, v - ly)
    # The handle: a thick segment from the ring towards the lower right corner.
    hx0, hy0 = lx + outer * 0.70, ly + outer * 0.70
    hx1, hy1 = 0.84, 0.84
    half = 0.075 if size > 16 else 0.095
    t = ((u - hx0) * (hx1 - hx0) + (v - hy0) * (hy1 - hy0)) / ((hx1 - hx0) ** 2 + (hy1 - hy0) ** 2)
    if 0 <= t <= 1:
        px, py = hx0 + t * (hx1 - hx0), hy0 + t * (hy1 - hy0)
        if math.hypot(u - px, v - py) <= half:
            return WHITE
    if outer - ring <= d <= outer:
        return WHITE
    if d < outer - ring:
        # The "T" inside the lens.
        bar = 0.27 <= v <= 0.36 and 0.30 <= u <= 0.54
        stem = 0.27 <= v <= 0.58 and 0.375 <= u <= 0.465
        if bar or stem:
            return ORANGE
    return NAVY


def pixels(size):
    """Rows top to bottom of (R, G, B, A), each averaged over SAMPLES x SAMPLES samples."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((x + (sx + 0.5) / SAMPLES) / size, (y + (sy + 0.5) / SAMPLES) / size, size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((r // a, g // a, b // a, a * 255 // (SAMPLES * SAMPLES)))
        rows.append(row)
    return rows


def dib_image(size, rows):
    """An icon image as a DIB: BITMAPINFOHEADER (height doubled), BGRA bottom-up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def png_image(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico_file():
    images = []
    for size in SIZES:
        rows = pixels(size)
        images.append(png_image(size, rows) if size >= 256 else dib_image(size, rows))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    with open(os.path.join(HERE, "tessor.ico"), "wb") as f:
        f.write(ico_file())


if __name__ == "__main__":
    main()
