"""Writes the GIF files of the first-picture check here: each tells the reader's composition
apart (transparency, images up to the first delay, disposal to background and to previous,
an offset image with a local table, a single image). Pillow must read them as well."""
import os
import struct

os.chdir(os.path.dirname(os.path.abspath(__file__)))
def lzw(pixels, mcs=2):
    clear, end = 1 << mcs, (1 << mcs) + 1
    codes = []
    for p in pixels: codes += [clear, p]
    codes += [end]
    bits = mcs + 1; acc = 0; n = 0; out = bytearray()
    for c in codes:
        acc |= c << n; n += bits
        while n >= 8: out.append(acc & 255); acc >>= 8; n -= 8
    if n: out.append(acc & 255)
    blocks = bytearray()
    for i in range(0, len(out), 255): blocks += bytes([len(out[i:i+255])]) + out[i:i+255]
    return bytes([mcs]) + bytes(blocks) + b"\0"
def header(w, h, table=None, bg=0):
    packed = 0x81 if table else 0
    t = b"".join(bytes(c) for c in table) if table else b""
    return b"GIF89a" + struct.pack("<HHBBB", w, h, packed, bg, 0) + t
def gce(disposal, delay, transparent=-1):
    return bytes([0x21, 0xF9, 4, (disposal << 2) | (1 if transparent >= 0 else 0)]) + struct.pack("<H", delay) + bytes([max(transparent, 0), 0])
def image(l, t, w, h, pixels, local=None):
    packed = 0x81 if local else 0
    lt = b"".join(bytes(c) for c in local) if local else b""
    return b"\x2C" + struct.pack("<HHHHB", l, t, w, h, packed) + lt + lzw(pixels)
R, G, B, W = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)
T = [R, G, B, W]
files = {
 "transparent": header(8, 4, T) + gce(0, 10, 2) + image(0, 0, 8, 4, [1, 2, 3, 2] * 8),
 "upto-delay": header(8, 2, T) + image(0, 0, 4, 2, [1] * 8) + gce(0, 5) + image(4, 0, 4, 2, [2] * 8) + image(0, 0, 8, 2, [3] * 16),
 "dispose-bg": header(8, 2, T) + gce(2, 0) + image(0, 0, 4, 2, [1, 3] * 4) + gce(0, 5) + image(4, 0, 4, 2, [2] * 8),
 "dispose-prev": header(8, 2, T) + gce(1, 0) + image(0, 0, 8, 2, [3] * 16) + gce(3, 0) + image(0, 0, 4, 2, [1] * 8) + gce(0, 7) + image(4, 0, 2, 2, [2] * 4),
 "offset-local": header(6, 6, T, bg=3) + gce(0, 9, 0) + image(2, 1, 3, 3, [0, 1, 2] * 3, [B, R, G, W]),
 "single": header(5, 3, T) + image(0, 0, 5, 3, [0, 1, 2, 3, 1] * 3),
}
for name, data in files.items():
    open(name + ".gif", "wb").write(data + b"\x3B")
