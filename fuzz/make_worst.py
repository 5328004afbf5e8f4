#!/usr/bin/python3
"""Writes small files that promise a reader huge work, into the folder given (default
/tmp/qx-worst), to measure what each costs to open (time and memory):
  bmp-60000-24bit.bmp, bmp-60000-rle8.bmp   60 KB BMPs declaring 60000 x 60000
  bmp-8192-rle8.bmp                         a 2 KB RLE8 BMP of 8192 x 8192 (a legitimate size)
  gif-screen-65535.gif                      a GIF whose logical screen is 65535 x 65535
  gif-frame-65535x1024.gif                  a frame of 65535 x 1024 pixels in a few bytes
  gif-far-frames.gif                        a 1 x 1 screen whose second 1 x 1 frame lies at
                                            (8999, 8999): the animation grows to 9000 x 9000
  emf-huge-frame.emf                        an EMF whose frame is 1000 m wide
  emf-frame-8192.emf                        an EMF of one rectangle on a frame of 8192 x 8192
  emf-noframe-huge-bounds.emf               an EMF without a frame, bounds past the int range
  wmf-8192.wmf                              a 46-byte WMF declaring 8192 x 8192
  wmf-pattern-fills-N.wmf                   N fills of the whole 8192 x 8192 picture with a
                                            pattern brush (an 8192 x 8192 RLE8 tile of a few bytes)
  wmf-savedc.wmf                            a WMF of 1,000,000 SAVEDC records
  wmf-brushes.wmf                           a WMF creating 100,000 brushes never deleted"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_corpus import bmp, emf, emf_record, i32s, wmf, wmf_record  # noqa: E402

out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/qx-worst"
os.makedirs(out, exist_ok=True)


def put(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


# BMP: the pixel data of a few rows only, or RLE runs that stop early.
put("bmp-60000-24bit.bmp", bmp(60000, 60000, 24, bytes(60000)))
put("bmp-60000-rle8.bmp", bmp(60000, 60000, 8, bytes((255, 7)) * 30000, [(0, 0, 0)] * 256, compression=1))
put("bmp-8192-rle8.bmp", bmp(8192, 8192, 8, bytes([255, 1] * 32 + [32, 1, 0, 0]) * 15 + bytes((0, 1)), [(9, 9, 9)] * 256, compression=1))

# GIF: a 1 x 1 frame on a 65535 x 65535 screen; a wide frame whose LZW data is one code.
table = bytes((0, 0, 0, 255, 255, 255))
frame = b"\x2C" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + bytes((2, 2, 0x4C, 0x01, 0))
put("gif-screen-65535.gif", b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + table + frame + b"\x3B")
wide = b"\x2C" + struct.pack("<HHHHB", 0, 0, 65535, 1024, 0) + bytes((2, 2, 0x4C, 0x01, 0))
control = bytes((0x21, 0xF9, 4, 0, 10, 0, 0, 0))  # a delay of 0.1 s
far = b"\x2C" + struct.pack("<HHHHB", 8999, 8999, 1, 1, 0) + bytes((2, 2, 0x4C, 0x01, 0))
put("gif-far-frames.gif", b"GIF89a" + struct.pack("<HHBBB", 1, 1, 0x80, 0, 0) + table + control + frame + control + far + b"\x3B")
put("gif-frame-65535x1024.gif", b"GIF89a" + struct.pack("<HHBBB", 65535, 1024, 0x80, 0, 0) + table + wide + b"\x3B")

# EMF: a frame of 100,000,000 hundredths of a millimetre; no frame and bounds of +-2^31.
huge = bytearray(emf([emf_record(43, i32s(0, 0, 100, 100))]))
struct.pack_into("<iiii", huge, 24, 0, 0, 100000000, 100000000)
put("emf-huge-frame.emf", bytes(huge))
struct.pack_into("<iiii", huge, 24, 0, 0, 216746, 216746)  # 8192 pixels at 96 dots per inch
put("emf-frame-8192.emf", bytes(huge))
noframe = bytearray(emf([emf_record(43, i32s(0, 0, 100, 100))], frame=False))
struct.pack_into("<iiii", noframe, 8, -2147483647, -2147483647, 2147483647, 2147483647)
put("emf-noframe-huge-bounds.emf", bytes(noframe))

# WMF: 8192 x 8192 at 96 dots per inch.
placeable = (0, 0, 8192, 8192)
put("wmf-8192.wmf", wmf([], bbox=placeable))
# The tile's RLE8 data reaches its top row by deltas of 255 rows, as a real blank tile may.
tile = (struct.pack("<IiiHHIIiiII", 40, 8192, 8192, 1, 8, 1, 2, 0, 0, 2, 0) + bytes((0, 0, 255, 0, 255, 0, 0, 0))
        + bytes((0, 2, 0, 255)) * 32 + bytes((0, 2, 0, 31, 0, 1)))
brush = [wmf_record(0x0142, (5, 0), tile), wmf_record(0x012D, (0,))]
fill = wmf_record(0x061D, (0x0021, 0x00F0, 8192, 8192, 0, 0))  # PATBLT PATCOPY over the picture
for n in (1, 10, 2000):
    put("wmf-pattern-fills-%d.wmf" % n, wmf(brush + [fill] * n, bbox=placeable))
put("wmf-savedc.wmf", wmf([wmf_record(0x001E)] * 1000000, bbox=(0, 0, 64, 64)))
put("wmf-brushes.wmf", wmf([wmf_record(0x02FC, (0, 0, 0, 0))] * 100000, bbox=(0, 0, 64, 64)))
for name in sorted(os.listdir(out)):
    print("%10d  %s" % (os.path.getsize(os.path.join(out, name)), name))
