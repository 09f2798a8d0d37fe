#!/usr/bin/env python3
"""Writes the pictures of the sample's resources, next to this script:

  sample.ico  the program's icon: a white "T" on a teal square with rounded corners,
              16x16 and 32x32, 32 bits per pixel with an alpha channel and an AND mask
  sample.bmp  a 16x16 bitmap of 4 bits per pixel with a 16-colour palette: the same
              mark on a checkered ground

Run it again after changing the pictures: python3 examples/sample/make-images.py
Only the standard library is used; the output is the same on every run.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

TEAL = (0x80, 0x80, 0x00)  # blue, green, red
WHITE = (0xFF, 0xFF, 0xFF)


def mark(size, x, y):
    """The colour (B, G, R, A) of the mark at (x, y), y counted from the top."""
    # A square with its corners cut by quarter circles of radius size / 4.
    r = size // 4
    for cx, cy in ((r, r), (size - 1 - r, r), (r, size - 1 - r), (size - 1 - r, size - 1 - r)):
        in_corner = (x < r or x > size - 1 - r) and (y < r or y > size - 1 - r)
        if in_corner and abs(x - cx) <= r and abs(y - cy) <= r:
            if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
                return (0, 0, 0, 0)
    # The "T": a bar across the top quarter and a stem down the middle.
    unit = size // 8
    bar = unit * 2 <= y < unit * 3 and unit * 2 <= x < size - unit * 2
    stem = unit * 3 <= y < size - unit * 2 and size // 2 - unit <= x < size // 2 + unit
    if bar or stem:
        return WHITE + (0xFF,)
    return TEAL + (0xFF,)


def icon_image(size):
    """One icon image: BITMAPINFOHEADER (height doubled), XOR pixels bottom-up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            b, g, r, a = mark(size, x, y)
            pixels += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(mask_row)
        for x in range(size):
            if mark(size, x, y)[3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + bytes(pixels) + bytes(mask)


def ico_file(sizes):
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def bmp_file():
    size = 16
    palette = [(0, 0, 0)] * 16
    palette[1] = TEAL
    palette[2] = WHITE
    palette[3] = (0xE0, 0xE0, 0xE0)
    palette[4] = (0xC0, 0xC0, 0xC0)
    row_bytes = ((size * 4 + 31) // 32) * 4
    pixels = bytearray()
    for y in reversed(range(size)):
        row = bytearray(row_bytes)
        for x in range(size):
            b, g, r, a = mark(size, x, y)
            if a == 0:
                index = 3 + ((x // 2 + y // 2) % 2)
            else:
                index = 2 if (b, g, r) == WHITE else 1
            row[x // 2] |= index << (4 if x % 2 == 0 else 0)
        pixels += row
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 4, 0, len(pixels), 2835, 2835, 0, 0)
    colours = b"".join(bytes((b, g, r, 0)) for b, g, r in palette)
    offset = 14 + len(info) + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + colours + bytes(pixels)


def main():
    with open(os.path.join(HERE, "sample.ico"), "wb") as f:
        f.write(ico_file([16, 32]))
    with open(os.path.join(HERE, "sample.bmp"), "wb") as f:
        f.write(bmp_file())


if __name__ == "__main__":
    main()
