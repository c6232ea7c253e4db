#!/usr/bin/env python3
"""Draws the Qel logo (164 x 144 RGBA, transparent background) as pixel art:
a crescent moon over the letters QEL, on a 4-pixel grid.

  make-logo.py [OUT.png]          the logo (default resources/qel-logo.png)
  make-logo.py --icon SIZE OUT.png
      a SIZE x SIZE icon: the logo's cells scaled by the largest whole number of
      pixels that fits, centred, so every cell stays a crisp square."""
import struct
import sys
import zlib

WIDTH, HEIGHT, CELL = 164, 144, 4
COLUMNS, ROWS = WIDTH // CELL, HEIGHT // CELL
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

def write_png(path, image):
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in image)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", len(image[0]), len(image), 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as out:
        out.write(png)

def icon(size):
    """Nearest-neighbour scaling of the logo's cells into a transparent square."""
    scale = size // COLUMNS
    if scale < 1:
        sys.exit(f"make-logo.py: an icon needs at least {COLUMNS} pixels, not {size}")
    left, top = (size - COLUMNS * scale) // 2, (size - ROWS * scale) // 2
    image = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y in range(ROWS * scale):
        for x in range(COLUMNS * scale):
            image[top + y][left + x] = pixels[(y // scale) * CELL][(x // scale) * CELL]
    return image

if len(sys.argv) == 4 and sys.argv[1] == "--icon":
    write_png(sys.argv[3], icon(int(sys.argv[2])))
elif len(sys.argv) <= 2:
    write_png(sys.argv[1] if len(sys.argv) == 2 else "resources/qel-logo.png", pixels)
else:
    sys.exit(__doc__)
