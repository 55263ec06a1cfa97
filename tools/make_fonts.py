#!/usr/bin/python3
"""Builds data/allfonts, the font file of the suite, from Debian's Spleen console fonts.

The file is 11776 bytes of four glyph blocks, 256 glyphs each in the PC character set
(code page 437), one byte per pixel row, top row first, bit 7 the leftmost pixel:

  block 0  offset    0  8 rows  drawn 6 pixels apart   spleen-5x8
  block 1  offset 2048  8 rows  drawn 8 pixels apart   spleen-5x8, one pixel in from the left
  block 2  offset 4096 14 rows  drawn 8 pixels apart   spleen-8x16 with two blank rows trimmed
  block 3  offset 7680 16 rows  drawn 8 pixels apart   spleen-8x16

Each code is looked up through the font's Unicode table. The box-drawing and block
characters (176-223) are drawn here geometrically for every cell size, so that lines join
across neighbouring cells and double lines stay double (the fonts map the double lines onto
their single ones). Codes without a glyph in the font stay blank; 0, 32 and 255 are blank.

  /usr/bin/python3 tools/make_fonts.py [OUTPUT]      (default: data/allfonts)

Standard library only; the output depends on nothing but the two font files.
"""

import gzip
import os
import struct
import sys

FONT_DIR = "/usr/share/consolefonts"
SMALL_FONT = os.path.join(FONT_DIR, "spleen-5x8.psfu.gz")
LARGE_FONT = os.path.join(FONT_DIR, "spleen-8x16.psfu.gz")

# Codes 1-31 and 127 show these symbols on a PC screen.
LOW_SYMBOLS = [
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
]
HOUSE = 0x2302  # code 127


def unicode_of_code(code):
    if code < 32:
        return LOW_SYMBOLS[code]
    if code == 127:
        return HOUSE
    return ord(bytes([code]).decode("cp437"))


def load_psf(path):
    """Returns (width, height, glyph row lists, {code point: glyph number})."""
    with gzip.open(path, "rb") as f:
        data = f.read()
    mapping = {}
    if data[:2] == b"\x36\x04":  # PSF1: 8 pixels wide, 16-bit Unicode table
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        width, start = 8, 4
        glyphs = [list(data[start + i * height:start + (i + 1) * height]) for i in range(count)]
        if mode & 6:
            pos = start + count * height
            for glyph in range(count):
                in_sequence = False
                while True:
                    (unit,) = struct.unpack_from("<H", data, pos)
                    pos += 2
                    if unit == 0xFFFF:
                        break
                    if unit == 0xFFFE:
                        in_sequence = True
                    elif not in_sequence:
                        mapping.setdefault(unit, glyph)
        return width, height, glyphs, mapping
    if data[:4] != b"\x72\xb5\x4a\x86":
        raise SystemExit(f"{path}: not a PSF font")
    _, _, header_size, flags, count, glyph_size, height, width = struct.unpack_from("<8I", data, 0)
    row_bytes = (width + 7) // 8
    glyphs = []
    for i in range(count):
        raw = data[header_size + i * glyph_size:header_size + (i + 1) * glyph_size]
        glyphs.append([raw[r * row_bytes] for r in range(height)])  # first 8 pixels of each row
    if flags & 1:
        pos = header_size + count * glyph_size
        for glyph in range(count):
            end = data.index(b"\xff", pos)
            single = data[pos:end].split(b"\xfe")[0].decode("utf-8")
            pos = end + 1
            for character in single:
                mapping.setdefault(ord(character), glyph)
    return width, height, glyphs, mapping


# Box-drawing characters 179-218 as their arms: (up, down, left, right), 0 none,
# 1 single line, 2 double line.
BOX_ARMS = {
    179: (1, 1, 0, 0), 180: (1, 1, 1, 0), 181: (1, 1, 2, 0), 182: (2, 2, 1, 0),
    183: (0, 2, 1, 0), 184: (0, 1, 2, 0), 185: (2, 2, 2, 0), 186: (2, 2, 0, 0),
    187: (0, 2, 2, 0), 188: (2, 0, 2, 0), 189: (2, 0, 1, 0), 190: (1, 0, 2, 0),
    191: (0, 1, 1, 0), 192: (1, 0, 0, 1), 193: (1, 0, 1, 1), 194: (0, 1, 1, 1),
    195: (1, 1, 0, 1), 196: (0, 0, 1, 1), 197: (1, 1, 1, 1), 198: (1, 1, 0, 2),
    199: (2, 2, 0, 1), 200: (2, 0, 0, 2), 201: (0, 2, 0, 2), 202: (2, 0, 2, 2),
    203: (0, 2, 2, 2), 204: (2, 2, 0, 2), 205: (0, 0, 2, 2), 206: (2, 2, 2, 2),
    207: (1, 0, 2, 2), 208: (2, 0, 1, 1), 209: (0, 1, 2, 2), 210: (0, 2, 1, 1),
    211: (2, 0, 0, 1), 212: (1, 0, 0, 2), 213: (0, 1, 0, 2), 214: (0, 2, 0, 1),
    215: (2, 2, 1, 1), 216: (1, 1, 2, 2), 217: (1, 0, 1, 0), 218: (0, 1, 0, 1),
}


def rows_from_pixels(pixels, width, height):
    rows = []
    for y in range(height):
        byte = 0
        for x in range(width):
            if (x, y) in pixels:
                byte |= 0x80 >> x
        rows.append(byte)
    return rows


def box_glyph(code, width, height):
    """Lines through the cell centre; double lines one pixel either side of it. Where a
    double line meets another line, each of its two strokes stops at the stroke it meets."""
    up, down, left, right = BOX_ARMS[code]
    cx, cy = (width - 1) // 2, (height - 1) // 2
    ink = set()

    def vertical(x, y_from, y_to):
        for y in range(min(y_from, y_to), max(y_from, y_to) + 1):
            ink.add((x, y))

    def horizontal(y, x_from, x_to):
        for x in range(min(x_from, x_to), max(x_from, x_to) + 1):
            ink.add((x, y))

    # The row (or column) where a stroke coming towards the centre from above or the left
    # (toward=-1) or from below or the right (toward=+1) stops. crossing: the two arms across
    # it; side_arm: the one of them on the stroke's own side.
    def stroke_stop(weight, toward, centre, crossing, side_arm):
        near, far = (centre - 1, centre + 1) if toward < 0 else (centre + 1, centre - 1)
        if max(crossing) < 2:
            return centre
        if weight == 1:  # a T on a double line stops at its near stroke, a corner touches both
            return near if crossing == (2, 2) else far
        return near if side_arm == 2 else far

    def strokes(weight, centre):
        return [centre] if weight == 1 else [centre - 1, centre + 1] if weight == 2 else []

    for x in strokes(up, cx):
        vertical(x, 0, stroke_stop(up, -1, cy, (left, right), left if x < cx else right))
    for x in strokes(down, cx):
        vertical(x, height - 1, stroke_stop(down, +1, cy, (left, right), left if x < cx else right))
    for y in strokes(left, cy):
        horizontal(y, 0, stroke_stop(left, -1, cx, (up, down), up if y < cy else down))
    for y in strokes(right, cy):
        horizontal(y, width - 1, stroke_stop(right, +1, cx, (up, down), up if y < cy else down))
    return rows_from_pixels(ink, width, height)


def block_glyph(code, width, height):
    """Shades 176-178 and the block characters 219-223, filling the cell's width."""
    full = set((x, y) for x in range(width) for y in range(height))
    if code == 176:
        ink = set((x, y) for (x, y) in full if x % 2 == 0 and y % 4 == (0 if x % 4 == 0 else 2))
    elif code == 177:
        ink = set((x, y) for (x, y) in full if (x + y) % 2 == 0)
    elif code == 178:
        ink = full - set((x, y) for (x, y) in full if x % 2 == 1 and y % 4 == (1 if x % 4 == 1 else 3))
    elif code == 219:
        ink = full
    elif code == 220:
        ink = set((x, y) for (x, y) in full if y >= height // 2)
    elif code == 221:
        ink = set((x, y) for (x, y) in full if x < width // 2)
    elif code == 222:
        ink = set((x, y) for (x, y) in full if x >= width // 2)
    elif code == 223:
        ink = set((x, y) for (x, y) in full if y < height // 2)
    else:
        raise ValueError(code)
    return rows_from_pixels(ink, width, height)


def small_square(width, height):
    """254, the small filled square, where the font has none."""
    size_x, size_y = max(2, width // 2), max(2, height // 2 - height // 8)
    x0, y0 = (width - size_x) // 2, (height - size_y) // 2
    ink = set((x, y) for x in range(x0, x0 + size_x) for y in range(y0, y0 + size_y))
    return rows_from_pixels(ink, width, height)


def font_glyph(font, code):
    _, _, glyphs, mapping = font
    number = mapping.get(unicode_of_code(code))
    if number is None and code == 249:  # the bullet operator: the font's middle dot
        number = mapping.get(0x00B7)
    return list(glyphs[number]) if number is not None else None


def trim_to(rows, height):
    """Fits a 16-row glyph into fewer rows: drops blank rows top and bottom, one from each
    end by preference, else shifts the window so no ink is lost; full-height glyphs lose
    their outer rows."""
    drop = len(rows) - height
    preference = [drop // 2] + [s for s in range(drop + 1) if s != drop // 2]
    for start in preference:
        if not any(rows[:start]) and not any(rows[start + height:]):
            return rows[start:start + height]
    return rows[drop // 2:drop // 2 + height]


def build_block(font, width, height, shift, from_rows):
    out = bytearray()
    for code in range(256):
        if code in (0, 32, 255):
            rows = [0] * height
        elif 179 <= code <= 218:
            rows = box_glyph(code, width, height)
        elif 176 <= code <= 178 or 219 <= code <= 223:
            rows = block_glyph(code, width, height)
        else:
            rows = font_glyph(font, code)
            if rows is None and code == 254:
                rows = small_square(width, height)
            elif rows is None:
                rows = [0] * height
            else:
                rows = [(r >> shift) & 0xFF for r in rows]
                if len(rows) != height:
                    rows = from_rows(rows, height)
        assert len(rows) == height, code
        out += bytes(rows)
    return bytes(out)


def build():
    small = load_psf(SMALL_FONT)
    large = load_psf(LARGE_FONT)
    blocks = [
        build_block(small, 6, 8, 0, None),
        build_block(small, 8, 8, 1, None),
        build_block(large, 8, 14, 0, trim_to),
        build_block(large, 8, 16, 0, None),
    ]
    data = b"".join(blocks)
    assert len(data) == 11776, len(data)
    return data


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print("Usage: tools/make_fonts.py [OUTPUT]   (default data/allfonts)\n")
        print(__doc__)
        return
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "allfonts")
    data = build()
    with open(output, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
