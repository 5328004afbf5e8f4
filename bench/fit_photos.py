#!/usr/bin/env python3
"""Photos for the mesh fit's quality figures (bench_fit --quality=DIR), from the pictures
Debian's python3-skimage ships: three photos as 340 x 340 BMP files, and the Motorcycle
stereo pair with its measured parallax, reduced to 340 pixels wide.

    /usr/bin/python3 bench/fit_photos.py DIR

The package is fetched with `apt-get download` (not installed) and unpacked into DIR once.
Writes DIR/astronaut.bmp, chelsea.bmp, coffee.bmp, left.bmp, right.bmp and parallax.f32
(width and height as two little-endian 32-bit integers, then one 32-bit float a pixel of the
left view, row by row: the right view shows that pixel's content that many pixels to the
left; not a number where unknown). Needs Pillow (python3-pil).
"""
import glob
import math
import os
import struct
import subprocess
import sys
import zipfile

from PIL import Image

SIDE = 340


def unpack(folder):
    data = os.path.join(folder, "deb", "usr", "lib", "python3", "dist-packages", "skimage", "data")
    if os.path.isdir(data):
        return data
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["apt-get", "download", "python3-skimage"], cwd=folder, check=True)
    deb = sorted(glob.glob(os.path.join(folder, "python3-skimage_*.deb")))[-1]
    subprocess.run(["dpkg-deb", "-x", deb, os.path.join(folder, "deb")], check=True)
    return data


def square(path, out):
    im = Image.open(path).convert("RGB")
    side = min(im.size)
    left, top = (im.size[0] - side) // 2, (im.size[1] - side) // 2
    im.crop((left, top, left + side, top + side)).resize((SIDE, SIDE), Image.LANCZOS).save(out)


def stereo(data, folder):
    left = Image.open(os.path.join(data, "motorcycle_left.png")).convert("RGB")
    right = Image.open(os.path.join(data, "motorcycle_right.png")).convert("RGB")
    w, h = left.size
    scale = SIDE / w
    size = (SIDE, round(h * scale))
    left.resize(size, Image.LANCZOS).save(os.path.join(folder, "left.bmp"))
    right.resize(size, Image.LANCZOS).save(os.path.join(folder, "right.bmp"))
    with zipfile.ZipFile(os.path.join(data, "motorcycle_disp.npz")) as z:
        raw = z.read(z.namelist()[0])
    header_len = struct.unpack("<H", raw[8:10])[0]
    header = raw[10:10 + header_len].decode()
    assert "'<f4'" in header and f"({h}, {w})" in header, header
    values = struct.unpack(f"<{w * h}f", raw[10 + header_len:10 + header_len + 4 * w * h])
    out = bytearray(struct.pack("<ii", *size))
    # Each reduced pixel takes the parallax at its centre (nearest measured pixel), scaled.
    for y in range(size[1]):
        sy = min(h - 1, int((y + 0.5) / scale))
        for x in range(size[0]):
            sx = min(w - 1, int((x + 0.5) / scale))
            d = values[sy * w + sx]
            out += struct.pack("<f", d * scale if math.isfinite(d) else float("nan"))
    with open(os.path.join(folder, "parallax.f32"), "wb") as f:
        f.write(out)


def main():
    folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "fit-photos")
    data = unpack(folder)
    for name in ("astronaut", "chelsea", "coffee"):
        square(os.path.join(data, name + ".png"), os.path.join(folder, name + ".bmp"))
    stereo(data, folder)
    print(folder)


if __name__ == "__main__":
    main()
