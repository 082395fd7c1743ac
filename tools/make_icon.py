#!/usr/bin/env python3
"""Draws the window icon: a 3x3 quilt of rounded squares in the theme's greys with the warm accent, on a dark
rounded plate, as a 128x128 RGBA PNG. Run it to regenerate assets/app_icon.png (the file is committed)."""
import struct
import sys
import zlib

SIZE = 128
SAMPLES = 4  # per axis, for smooth edges

PLATE = (0x0A, 0x0A, 0x0A)
GREYS = [(0x22, 0x21, 0x1F), (0x3A, 0x38, 0x35), (0x16, 0x15, 0x14)]
ACCENT = (0xE4, 0xCE, 0xB0)
# Which colour each patch takes, row by row: the accent in the centre and one corner.
PATTERN = [[1, 0, 1], [0, 3, 0], [3, 1, 0]]


def inside_rounded(x, y, left, top, size, radius):
    right, bottom = left + size, top + size
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(x, y):
    """The colour of one sample point, or None outside the plate."""
    if not inside_rounded(x, y, 2, 2, SIZE - 4, 26):
        return None
    margin, gap = 14, 6
    patch = (SIZE - 2 * margin - 2 * gap) / 3
    for row in range(3):
        for column in range(3):
            left = margin + column * (patch + gap)
            top = margin + row * (patch + gap)
            if inside_rounded(x, y, left, top, patch, 7):
                kind = PATTERN[row][column]
                return ACCENT if kind == 3 else GREYS[kind]
    return PLATE


def pixel(px, py):
    totals = [0, 0, 0]
    covered = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            colour = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            if colour is None:
                continue
            covered += 1
            for i in range(3):
                totals[i] += colour[i]
    if covered == 0:
        return (0, 0, 0, 0)
    alpha = round(255 * covered / SAMPLES ** 2)
    return tuple(round(t / covered) for t in totals) + (alpha,)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/app_icon.png"
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
