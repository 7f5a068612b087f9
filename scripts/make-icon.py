#!/usr/bin/env python3
"""Draws Corvanth's icon: a rounded square filled with a chequerboard of orange shades.

Writes a 1024 x 1024 RGBA PNG with the standard library alone, so the picture can be made
again anywhere: scripts/make-icon.py app/images/icon.png
"""
import struct
import sys
import zlib

SIZE = 1024
MARGIN = 40
RADIUS = 180
CELLS = 6
SHADES = [(255, 128, 0), (255, 168, 64), (230, 96, 0), (255, 196, 120)]


def coverage(x, y):
    """Fraction of pixel (x, y) inside the rounded square, from 4 x 4 samples."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4
            py = y + (sy + 0.5) / 4
            lo, hi = MARGIN + RADIUS, SIZE - MARGIN - RADIUS
            cx = min(max(px, lo), hi)
            cy = min(max(py, lo), hi)
            if MARGIN <= px <= SIZE - MARGIN and MARGIN <= py <= SIZE - MARGIN and \
                    (px - cx) ** 2 + (py - cy) ** 2 <= RADIUS ** 2:
                inside += 1
    return inside / 16


def pixel(x, y):
    edge_distance = min(x, y, SIZE - 1 - x, SIZE - 1 - y)
    near_edge = edge_distance < MARGIN + RADIUS + 2
    alpha = coverage(x, y) if near_edge else (1.0 if edge_distance > MARGIN else 0.0)
    cell = (SIZE - 2 * MARGIN) / CELLS
    i = int((x - MARGIN) // cell)
    j = int((y - MARGIN) // cell)
    r, g, b = SHADES[(i + j) % 2 + 2 * (((i // 2) + (j // 2)) % 2)]
    return bytes((r, g, b, round(255 * alpha)))


def main():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows += pixel(x, y)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
