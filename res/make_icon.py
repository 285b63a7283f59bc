#!/usr/bin/env python3
"""Writes res/extsweep.ico: one 32x32 image in 16 colours (4 bits a pixel), a sheet of paper
with a broom sweeping across it. The picture is drawn from the shapes below, so the same
script always writes the same bytes. Run it from anywhere: python3 res/make_icon.py"""
import os
import struct

SIZE = 32

# The 16 colours of the classic Windows palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, OLIVE, NAVY, SILVER, GREY, YELLOW, WHITE = 0, 1, 3, 4, 7, 8, 11, 15


def draw():
    """Returns 32 rows of 32 palette indexes, top row first; None is transparent."""
    pixels = [[None] * SIZE for _ in range(SIZE)]

    def put(x, y, colour):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            pixels[y][x] = colour

    # The sheet, with its top right corner folded over.
    left, top, right, bottom, fold = 3, 2, 21, 28, 6
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x - (right - fold) > y - top:
                continue  # cut away by the fold
            edge = x in (left, right) or y in (top, bottom) or x - (right - fold) == y - top
            put(x, y, BLACK if edge else WHITE)
    for i in range(fold + 1):
        for x in range(right - fold + 1, right - fold + i):
            put(x, top + i, SILVER)
    for i in range(fold + 1):
        put(right - fold, top + i, BLACK)
        put(right - fold + i, top + fold, BLACK)
    # Lines of text on the sheet.
    for y, length in ((11, 13), (14, 11), (17, 13), (20, 8), (23, 10)):
        for x in range(left + 3, left + 3 + length):
            put(x, y, NAVY if (x - left) % 5 else GREY)

    # The broom's handle, two pixels wide, from the top right down to the binding.
    for step in range(15):
        x, y = 29 - step, 3 + step
        put(x, y, MAROON)
        put(x - 1, y, OLIVE)
    # The binding and the bristles, fanning out towards the bottom left.
    for i in range(4):
        put(14 + i, 18 + i, MAROON)
        put(13 + i, 19 + i, MAROON)
    for row in range(8):
        for col in range(row + 4):
            x, y = 12 - row + col, 21 + row + col // 2 - row // 3
            put(x - row // 2, y, YELLOW if (col + row) % 3 else OLIVE)
    return pixels


def icon_bytes(pixels):
    # The image: BITMAPINFOHEADER (height counts the colour rows and the mask rows), the
    # palette, the colour rows bottom up at 4 bits a pixel, then the 1-bit transparency mask.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colours = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        for x in range(0, SIZE, 2):
            high, low = row[x] or 0, row[x + 1] or 0
            colours.append(high << 4 | low)
        bits = 0
        for x in range(SIZE):
            bits = bits << 1 | (row[x] is None)
        mask += struct.pack(">I", bits)
    image = header + palette + bytes(colours) + bytes(mask)
    # ICONDIR with one ICONDIRENTRY: 32x32, 16 colours, 1 plane, 4 bits a pixel.
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "extsweep.ico")
    with open(out, "wb") as f:
        f.write(icon_bytes(draw()))


if __name__ == "__main__":
    main()
