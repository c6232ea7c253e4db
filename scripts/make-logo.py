#!/usr/bin/env python3
"""Draws the Qel logo (164 x 144 RGBA, transparent background) as pixel art:
a crescent moon over the letters QEL, on a 4-pixel grid."""
import struct
import sys
import zlib

WIDTH, HEIGHT, CELL = 164, 144, 4
GOLD = (240, 200, 96, 255)
SHADE = (160, 110, 60, 255)
INK = (232, 226, 255, 255)

LETTERS = {
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
}

pixels = [[(0, 0, 0, 0)] * WIDTH for _ in range(HEIGHT)]

def cell(cx, cy, colour):
    for y in range(cy * CELL, cy * CELL + CELL):
        for x in range(cx * CELL, cx * CELL + CELL):
            if 0 <= x < WIDTH and 0 <= y < HEIGHT:
                pixels[y][x] = colour

# Crescent: a disc with a smaller disc cut away to the upper right.
for cy in range(0, 20):
    for cx in range(0, 41):
        inside = (cx - 20.5) ** 2 + (cy - 10) ** 2 <= 81
        bite = (cx - 24) ** 2 + (cy - 7.5) ** 2 <= 56
        if inside and not bite:
            edge = (cx - 20.5) ** 2 + (cy - 10) ** 2 > 60
            cell(cx, cy, SHADE if edge else GOLD)

# Letters, 5 x 7 cells each with one cell between them, centred.
text = "QEL"
left = (41 - (len(text) * 6 - 1)) // 2
for n, ch in enumerate(text):
    for row, bits in enumerate(LETTERS[ch]):
        for col, bit in enumerate(bits):
            if bit == "1":
                cell(left + n * 6 + col, 22 + row, INK)

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in pixels)
png = (b"\x89PNG\r\n\x1a\n"
       + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(raw, 9))
       + chunk(b"IEND", b""))
with open(sys.argv[1] if len(sys.argv) > 1 else "resources/qel-logo.png", "wb") as out:
    out.write(png)
