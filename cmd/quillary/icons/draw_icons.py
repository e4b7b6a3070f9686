#!/usr/bin/env python3
"""Draws the program's icon: bamboo slips bound by two cords on a teal tile.

Writes hicolor/<n>x<n>/apps/solvantis-tray.png for n = 16, 32, 48 and 256 beside this script.
The PNGs are committed; the build only copies them. Run again after changing the drawing.
"""
import os
import struct
import zlib

SIZES = (16, 32, 48, 256)
SUPERSAMPLE = 4

TILE = (31, 111, 107)
TILE_DARK = (20, 78, 76)
SLIP = (244, 234, 205)
SLIP_EDGE = (205, 190, 150)
CORD = (140, 38, 32)


def rounded_rect(x, y, x0, y0, x1, y1, r):
    """True when (x, y) lies in the rectangle with corners rounded by r (unit coordinates)."""
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(x, y):
    """The colour (r, g, b, a) at a point of the unit square."""
    if not rounded_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.2):
        return (0, 0, 0, 0)
    # The tile darkens towards the bottom.
    t = y
    base = tuple(round(a + (b - a) * t) for a, b in zip(TILE, TILE_DARK))
    slips = (0.17, 0.35, 0.53, 0.71)
    width = 0.15
    for left in slips:
        if rounded_rect(x, y, left, 0.14, left + width, 0.86, 0.035):
            for cord_y in (0.32, 0.68):
                if abs(y - cord_y) < 0.035:
                    return CORD + (255,)
            if x > left + width - 0.03:
                return SLIP_EDGE + (255,)
            return SLIP + (255,)
    return base + (255,)


def render(size):
    n = size * SUPERSAMPLE
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    r, g, b, a = colour_at((px * SUPERSAMPLE + sx + 0.5) / n, (py * SUPERSAMPLE + sy + 0.5) / n)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3]
            if alpha == 0:
                row += b"\0\0\0\0"
            else:
                row += bytes((round(acc[0] / alpha), round(acc[1] / alpha), round(acc[2] / alpha),
                              round(alpha / SUPERSAMPLE ** 2)))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        folder = os.path.join(here, "hicolor", f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "solvantis-tray.png"), "wb") as out:
            out.write(png(size, render(size)))


if __name__ == "__main__":
    main()
