#!/usr/bin/env python3
"""Draws the panel's button faces and the tray icons of tvstart.exe.

Writes res/bitmaps/*.bmp (8-bit, palette) and res/icons/*.ico (32 x 32,
32-bit with alpha) with the Python 3 standard library only, so anyone can
change a picture and rebuild it. The output is the same byte for byte on
every run.

    python3 res/make_pictures.py
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# A 5 x 7 pixel font: each glyph is seven rows of five columns ('#' lit).
FONT = {
    " ": ["     "] * 7,
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "D": ["#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    "V": ["#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "],
    "a": ["     ", "     ", " ### ", "    #", " ####", "#   #", " ####"],
    "c": ["     ", "     ", " ### ", "#    ", "#    ", "#   #", " ### "],
    "e": ["     ", "     ", " ### ", "#   #", "#####", "#    ", " ### "],
    "g": ["     ", " ####", "#   #", "#   #", " ####", "    #", " ### "],
    "h": ["#    ", "#    ", "# ## ", "##  #", "#   #", "#   #", "#   #"],
    "i": ["  #  ", "     ", " ##  ", "  #  ", "  #  ", "  #  ", " ### "],
    "l": [" ##  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "m": ["     ", "     ", "## # ", "# # #", "# # #", "# # #", "#   #"],
    "n": ["     ", "     ", "# ## ", "##  #", "#   #", "#   #", "#   #"],
    "o": ["     ", "     ", " ### ", "#   #", "#   #", "#   #", " ### "],
    "p": ["     ", "     ", "#### ", "#   #", "#### ", "#    ", "#    "],
    "r": ["     ", "     ", "# ## ", "##  #", "#    ", "#    ", "#    "],
    "s": ["     ", "     ", " ####", "#    ", " ### ", "    #", "#### "],
    "t": [" #   ", " #   ", "#### ", " #   ", " #   ", " #  #", "  ## "],
    "u": ["     ", "     ", "#   #", "#   #", "#   #", "#  ##", " ## #"],
    "v": ["     ", "     ", "#   #", "#   #", "#   #", " # # ", "  #  "],
}

# Program colours, shared by the faces and the tray icons.
RED = (232, 69, 60)      # main program (DoR)
BLUE = (59, 143, 224)    # configuration (Setup)
GREEN = (60, 191, 90)    # event list (List)
GOLD = (224, 168, 59)    # Archive


class Canvas:
    def __init__(self, width, height, fill=(0, 0, 0)):
        self.width = width
        self.height = height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        """Fills the rectangle from (x0, y0) to (x1, y1) inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.put(x, y0, colour)
            self.put(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.put(x0, y, colour)
            self.put(x1, y, colour)

    def vgradient(self, x0, y0, x1, y1, top, bottom):
        span = max(1, y1 - y0)
        for y in range(y0, y1 + 1):
            t = (y - y0) / span
            colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def disc(self, cx, cy, radius, colour):
        for y in range(cy - radius, cy + radius + 1):
            for x in range(cx - radius, cx + radius + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius + radius:
                    self.put(x, y, colour)


def text_width(text, scale):
    return (len(text) * 6 - 1) * scale


def draw_text(canvas, x, y, text, scale, colour, shadow=None):
    if shadow:
        draw_text(canvas, x + 1, y + 1, text, scale, shadow)
    for index, char in enumerate(text):
        glyph = FONT[char]
        for row, line in enumerate(glyph):
            for col, bit in enumerate(line):
                if bit == "#":
                    gx = x + (index * 6 + col) * scale
                    gy = y + row * scale
                    canvas.rect(gx, gy, gx + scale - 1, gy + scale - 1, colour)


def mix(a, b, t):
    return tuple(round(p + (q - p) * t) for p, q in zip(a, b))


# --- button faces ------------------------------------------------------------

def launch_face(label, accent, pressed):
    """A 125 x 25 face: bevelled dark key, program lamp, centred name."""
    c = Canvas(125, 25)
    if pressed:
        c.vgradient(1, 1, 123, 23, (22, 25, 29), (44, 49, 55))
        c.rect(1, 1, 123, 2, (10, 11, 13))           # sunken: shadow on top
        c.rect(1, 1, 2, 23, (10, 11, 13))
        c.rect(1, 23, 123, 23, mix(accent, (0, 0, 0), 0.35))
    else:
        c.vgradient(1, 1, 123, 23, (70, 76, 84), (30, 33, 37))
        c.rect(1, 1, 123, 1, (110, 116, 124))        # raised: light on top
        c.rect(1, 1, 1, 23, (92, 98, 106))
        c.rect(1, 23, 123, 23, (16, 18, 20))
        c.rect(123, 1, 123, 23, (20, 22, 25))
    c.frame(0, 0, 124, 24, (6, 7, 8))
    shift = 1 if pressed else 0
    # The lamp: dim at rest, lit with a halo while pressed.
    lamp_x, lamp_y = 13 + shift, 12 + shift
    if pressed:
        c.disc(lamp_x, lamp_y, 6, mix(accent, (22, 25, 29), 0.6))
        c.disc(lamp_x, lamp_y, 4, accent)
        c.disc(lamp_x - 1, lamp_y - 1, 1, mix(accent, (255, 255, 255), 0.6))
    else:
        c.disc(lamp_x, lamp_y, 4, (12, 13, 15))
        c.disc(lamp_x, lamp_y, 3, mix(accent, (30, 33, 37), 0.45))
    colour = mix(accent, (255, 255, 255), 0.55) if pressed else (232, 232, 232)
    width = text_width(label, 2)
    x = 24 + (125 - 24 - width) // 2 + shift
    draw_text(c, x, 5 + shift, label, 2, colour, shadow=(0, 0, 0))
    return c


def banner():
    """150 x 50: the product's name beside a pulse mark, on the panel's black."""
    c = Canvas(150, 50)
    c.vgradient(0, 0, 149, 47, (24, 30, 38), (0, 0, 0))
    c.rect(0, 48, 149, 48, mix(RED, (0, 0, 0), 0.3))
    c.rect(0, 49, 149, 49, (0, 0, 0))
    # Pulse mark: a ring with a heartbeat line through it.
    c.disc(18, 25, 13, mix(RED, (0, 0, 0), 0.55))
    c.disc(18, 25, 11, (12, 15, 19))
    trace = [(6, 25), (10, 25), (13, 19), (17, 33), (21, 15), (24, 28), (26, 25), (30, 25)]
    for (x0, y0), (x1, y1) in zip(trace, trace[1:]):
        steps = max(abs(x1 - x0), abs(y1 - y0))
        for s in range(steps + 1):
            x = x0 + (x1 - x0) * s // steps
            y = y0 + (y1 - y0) * s // steps
            c.rect(x, y, x + 1, y + 1, (255, 110, 96))
    # The close button covers the top right corner: the name keeps clear.
    draw_text(c, 36, 7, "TAVRO", 3, (236, 236, 236), shadow=(0, 0, 0))
    draw_text(c, 37, 33, "Start", 2, (153, 153, 153), shadow=(0, 0, 0))
    return c


def close_face(pressed):
    """15 x 15 with a cross; the pressed face is red."""
    c = Canvas(15, 15)
    if pressed:
        c.rect(1, 1, 13, 13, (192, 57, 43))
        c.frame(0, 0, 14, 14, (120, 30, 24))
        cross = (255, 255, 255)
    else:
        c.vgradient(1, 1, 13, 13, (64, 70, 77), (34, 37, 41))
        c.frame(0, 0, 14, 14, (90, 96, 104))
        cross = (200, 200, 200)
    for i in range(4, 11):  # two diagonals, two pixels thick
        c.put(i, i, cross)
        c.put(14 - i, i, cross)
        if i < 10:
            c.put(i + 1, i, cross)
            c.put(13 - i, i, cross)
    return c


# --- tray icons --------------------------------------------------------------

def tray_icon(mask):
    """32 x 32: three lamps, left to right DoR, Setup, List, lit when running."""
    transparent = None
    c = Canvas(32, 32, transparent)
    tile = (27, 31, 36)
    c.rect(1, 0, 30, 31, tile)
    c.rect(0, 1, 31, 30, tile)
    c.frame(1, 1, 30, 30, (60, 66, 73))
    for index, (bit, colour) in enumerate(((1, RED), (2, BLUE), (4, GREEN))):
        x0 = 4 + index * 9
        if mask & bit:
            c.rect(x0, 4, x0 + 6, 27, colour)
            c.rect(x0, 4, x0 + 6, 5, mix(colour, (255, 255, 255), 0.5))
        else:
            c.rect(x0, 4, x0 + 6, 27, (40, 44, 49))
            c.frame(x0, 4, x0 + 6, 27, (78, 84, 92))
    return c


# --- file formats ------------------------------------------------------------

def write_bmp8(path, canvas):
    colours = sorted({p for row in canvas.pixels for p in row})
    assert len(colours) <= 256, f"{path}: {len(colours)} colours"
    index = {colour: i for i, colour in enumerate(colours)}
    stride = (canvas.width + 3) & ~3
    rows = b""
    for row in reversed(canvas.pixels):
        line = bytes(index[p] for p in row)
        rows += line + b"\0" * (stride - canvas.width)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
    palette += b"\0" * (4 * (256 - len(colours)))
    header_size = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 8, 0, len(rows), 2835, 2835,
                       256, 0)
    head = struct.pack("<2sIHHI", b"BM", header_size + len(rows), 0, 0, header_size)
    with open(path, "wb") as f:
        f.write(head + info + palette + rows)


def write_ico32(path, canvas):
    size = canvas.width
    xor = b""
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(canvas.pixels):
        mask_row = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p is None:
                xor += b"\0\0\0\0"
                mask_row[x // 8] |= 0x80 >> (x % 8)
            else:
                r, g, b = p
                xor += struct.pack("<BBBB", b, g, r, 255)
        mask += bytes(mask_row)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = info + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(directory + entry + image)


FACES = [
    ("idb_tsys", "DoR", RED),
    ("idb_tcfg", "Setup", BLUE),
    ("idb_tlst", "List", GREEN),
    ("idb_arc", "Archive", GOLD),
]

ICONS = [
    ("idi_null", 0), ("idi_tsys", 1), ("idi_tcfg", 2), ("idi_tsys_tcfg", 3),
    ("idi_tlst", 4), ("idi_tsys_tlst", 5), ("idi_tcfg_tlst", 6), ("tfull", 7),
]


def main():
    bitmaps = os.path.join(HERE, "bitmaps")
    icons = os.path.join(HERE, "icons")
    os.makedirs(bitmaps, exist_ok=True)
    os.makedirs(icons, exist_ok=True)
    for stem, label, accent in FACES:
        write_bmp8(os.path.join(bitmaps, stem + "_1.bmp"), launch_face(label, accent, False))
        write_bmp8(os.path.join(bitmaps, stem + "_2.bmp"), launch_face(label, accent, True))
    write_bmp8(os.path.join(bitmaps, "idb_tst.bmp"), banner())
    # For the close button suffix 1 is the pressed face.
    write_bmp8(os.path.join(bitmaps, "idb_close_1.bmp"), close_face(True))
    write_bmp8(os.path.join(bitmaps, "idb_close_2.bmp"), close_face(False))
    for stem, mask in ICONS:
        write_ico32(os.path.join(icons, stem + ".ico"), tray_icon(mask))


if __name__ == "__main__":
    main()
