#!/usr/bin/python3
"""Writes the pictures the LaTeX and LibreOffice fixtures include, into the folder given:
photo.png (a 400 x 300 grey pattern) and rule0.png ... rule299.png (1 x 1 pixels of distinct
greys, so that every rule drawn with one is an image of its own). Standard library only."""
import struct
import sys
import zlib


def png(width, height, pixel):
    raw = b"".join(b"\0" + bytes(pixel(x, y) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def main(folder):
    with open(f"{folder}/photo.png", "wb") as f:
        f.write(png(400, 300, lambda x, y: (x * y // 7 + x) % 256))
    for i in range(300):
        with open(f"{folder}/rule{i}.png", "wb") as f:
            f.write(png(1, 1, lambda x, y: i % 100))


if __name__ == "__main__":
    main(sys.argv[1])
