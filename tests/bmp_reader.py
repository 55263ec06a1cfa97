#!/usr/bin/python3
# Reads a capture bitmap with Pillow, independently of the suite, and compares it with the
# screen it was taken from: every pixel's palette index and every colour-table entry.
#
#   bmp_reader.py FILE.BMP INDICES PALETTE
# INDICES: width x height bytes, the screen's pixel values row after row from the top.
# PALETTE: 3 bytes (red, green, blue as stored, 0-252) per colour-table entry.
# Prints "ok" and exits 0 when everything matches; otherwise says what differs and exits 1.
import os
import struct
import sys

from PIL import Image


def main():
    bmp_path, indices_path, palette_path = sys.argv[1:4]
    with open(bmp_path, "rb") as f:
        raw = f.read()
    with open(indices_path, "rb") as f:
        indices = f.read()
    with open(palette_path, "rb") as f:
        palette = list(f.read())
    colours = len(palette) // 3

    problems = []
    signature, file_size, _, _, data_offset = struct.unpack_from("<2sIHHI", raw, 0)
    (header_size, width, height, planes, bits, compression, data_size, _, _, used,
     important) = struct.unpack_from("<IiiHHIIiiII", raw, 14)
    if signature != b"BM":
        problems.append("signature %r" % signature)
    if file_size != len(raw) or file_size != os.path.getsize(bmp_path):
        problems.append("file size field %d, file %d" % (file_size, len(raw)))
    if data_offset + data_size != len(raw):
        problems.append("data offset %d + size %d != %d" % (data_offset, data_size, len(raw)))
    if (header_size, planes, compression, used, important) != (40, 1, 0, colours, 0):
        problems.append("header %r" % ((header_size, planes, compression, used, important),))
    if width * height != len(indices) or height <= 0:
        problems.append("size %dx%d for %d pixels" % (width, height, len(indices)))

    image = Image.open(bmp_path)
    image.load()
    if image.mode != "P":
        problems.append("mode " + image.mode)
    if image.size != (width, height):
        problems.append("Pillow size %r" % (image.size,))
    read_palette = image.getpalette()[: 3 * colours]
    if read_palette != palette:
        for i in range(colours):
            if read_palette[3 * i:3 * i + 3] != palette[3 * i:3 * i + 3]:
                problems.append("colour %d is %r, screen shows %r"
                                % (i, read_palette[3 * i:3 * i + 3], palette[3 * i:3 * i + 3]))
                break
    pixels = image.tobytes()
    if pixels != indices:
        for i, (a, b) in enumerate(zip(pixels, indices)):
            if a != b:
                problems.append("pixel (%d, %d) is %d, screen holds %d"
                                % (i % width, i // width, a, b))
                break
        else:
            problems.append("pixel count %d" % len(pixels))
    print("ok" if not problems else "; ".join(problems))
    return 0 if not problems else 1


if __name__ == "__main__":
    sys.exit(main())
