#!/usr/bin/env python3
"""Draws the program's icon, resources/program.ico: an optical disc with an arrow that points
into it (new firmware going into the drive), as a 32x32 and a 16x16 image of 16 colours with
their AND masks, the format every Windows version of the program reads.

    tools/draw_program_icon.py resources/program.ico

The build does not run this; the icon is kept in the repository.
"""
import math
import struct
import sys

# The 16 colours of the standard VGA palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, GREEN, SILVER, GRAY, AQUA, WHITE = 0, 2, 7, 8, 14, 15
TRANSPARENT = None

# The arrow, in units of the icon's side: a shaft and a head pointing down, over the disc's
# lower right.
ARROW = [(0.62, 0.36), (0.82, 0.36), (0.82, 0.64), (0.97, 0.64), (0.72, 0.97), (0.47, 0.64),
         (0.62, 0.64)]


def inside(polygon, x, y):
    """True when (x, y) lies inside the polygon (even-odd rule)."""
    result = False
    for (x1, y1), (x2, y2) in zip(polygon, polygon[1:] + polygon[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            result = not result
    return result


def colour_at(u, v, pixel):
    """The colour of the point (u, v) of the unit square; `pixel` is one pixel's side."""
    # The arrow, with a black outline around it one pixel wide.
    if inside(ARROW, u, v):
        return GREEN
    if any(inside(ARROW, u + du, v + dv)
           for du, dv in ((-pixel, 0), (pixel, 0), (0, -pixel), (0, pixel))):
        return BLACK
    # The disc: rim, recording surface with a sheen, clamping ring and centre hole.
    r = math.hypot(u - 0.5, v - 0.5)
    if r > 0.49:
        return TRANSPARENT
    if r > 0.49 - pixel:
        return GRAY
    if r < 0.09:
        return TRANSPARENT if r < 0.09 - pixel else GRAY
    if r < 0.19:
        return WHITE if r < 0.19 - pixel else GRAY
    angle = math.degrees(math.atan2(v - 0.5, u - 0.5)) % 360
    if 200 <= angle <= 235:
        return WHITE
    if 235 < angle <= 250 or 185 <= angle < 200:
        return AQUA
    if 110 <= angle <= 130:
        return AQUA
    return SILVER


def image(size):
    """Rows of palette indices (None: transparent), top row first."""
    pixel = 1.0 / size
    return [[colour_at((x + 0.5) * pixel, (y + 0.5) * pixel, pixel) for x in range(size)]
            for y in range(size)]


def bitmap(rows):
    """One icon image: header, palette, 4-bit colour bitmap and AND mask, bottom row first."""
    size = len(rows)
    colour = b""
    mask = b""
    for row in reversed(rows):
        nibbles = [0 if c is TRANSPARENT else c for c in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        colour += line + b"\0" * (-len(line) % 4)
        bits = 0
        for c in row:
            bits = (bits << 1) | (c is TRANSPARENT)
        line = bits.to_bytes(size // 8, "big")
        mask += line + b"\0" * (-len(line) % 4)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, len(colour) + len(mask),
                         0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + colour + mask


def icon_file(sizes):
    images = [bitmap(image(size)) for size in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        directory += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return directory + b"".join(images)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: draw_program_icon.py OUTPUT.ico")
    with open(sys.argv[1], "wb") as out:
        out.write(icon_file([32, 16]))
