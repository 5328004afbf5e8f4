#!/usr/bin/python3
"""Writes the fuzz targets' seed corpora into corpus/<reader>/: small files made here (BMP,
WMF, EMF and mesh files by hand, GIF, PNG and JPEG with Pillow) and the project's own test
fixtures and sample meshes. Run from anywhere; the output is committed."""
import io
import os
import struct

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")
PICTURES = os.path.join(ROOT, "tests", "pictures", "fixtures")
GIFS = os.path.join(ROOT, "tests", "gif", "fixtures")


def put(reader, name, data):
    folder = os.path.join(CORPUS, reader)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def copy(reader, path):
    with open(path, "rb") as f:
        put(reader, os.path.basename(path), f.read())


# --- BMP -----------------------------------------------------------------------------------

def bmp(width, height, bpp, rows, palette=(), compression=0, header=40, masks=(), top_down=False):
    """rows: the pixel data as stored; palette: (r, g, b) entries."""
    h = height if not top_down else -height
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bpp)
        table = b"".join(bytes((b, g, r)) for r, g, b in palette)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, h, 1, bpp, compression, len(rows), 2835, 2835,
                           len(palette), 0)
        if header > 40:
            extra = b"".join(struct.pack("<I", m) for m in masks).ljust(header - 40, b"\0")
            info += extra[: header - 40]
        elif masks:
            info += b"".join(struct.pack("<I", m) for m in masks)
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    off = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", off + len(rows), 0, 0, off) + info + table + rows


def padded(row):
    return row + b"\0" * (-len(row) % 4)


def bmps():
    gray = [(i * 17, i * 17, 255 - i * 17) for i in range(16)]
    cube = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    put("bmp", "1bit.bmp", bmp(9, 3, 1, b"".join(padded(bytes((0xA5, 0x80))) for _ in range(3)),
                                [(0, 0, 0), (255, 255, 255)]))
    put("bmp", "4bit.bmp", bmp(5, 3, 4, b"".join(padded(bytes((0x01, 0x23, 0x40))) for _ in range(3)), gray))
    put("bmp", "8bit.bmp", bmp(5, 4, 8, b"".join(padded(bytes(range(y * 5, y * 5 + 5))) for y in range(4)), cube[:20]))
    put("bmp", "8bit-topdown.bmp", bmp(3, 2, 8, padded(b"\1\2\3") * 2, cube[:4], top_down=True))
    rle8 = bytes((3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 1, 2, 5, 0, 0, 0, 1))
    put("bmp", "rle8.bmp", bmp(6, 3, 8, rle8, cube[:6], compression=1))
    rle4 = bytes((2, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 1, 0, 3, 0x77, 0, 1))
    put("bmp", "rle4.bmp", bmp(5, 3, 4, rle4, gray, compression=2))
    put("bmp", "16bit-555.bmp", bmp(3, 2, 16, padded(struct.pack("<3H", 0x7C00, 0x03E0, 0x001F)) * 2))
    put("bmp", "16bit-565.bmp", bmp(3, 2, 16, padded(struct.pack("<3H", 0xF800, 0x07E0, 0x001F)) * 2,
                                    compression=3, masks=(0xF800, 0x07E0, 0x001F)))
    put("bmp", "24bit.bmp", bmp(3, 2, 24, padded(bytes((0, 0, 255, 0, 255, 0, 255, 0, 0))) * 2))
    put("bmp", "32bit.bmp", bmp(2, 2, 32, bytes((1, 2, 3, 4, 5, 6, 7, 8)) * 2))
    put("bmp", "32bit-v5.bmp", bmp(2, 2, 32, bytes((1, 2, 3, 255, 5, 6, 7, 0)) * 2, compression=3, header=124,
                                   masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
    put("bmp", "24bit-v4.bmp", bmp(2, 1, 24, padded(bytes(6)), header=108))
    put("bmp", "core.bmp", bmp(4, 2, 8, padded(bytes((0, 1, 2, 3))) * 2, [(255, 0, 0), (0, 255, 0), (0, 0, 255), (9, 9, 9)],
                               header=12))
    put("bmp", "os2v2.bmp", bmp(2, 2, 24, padded(bytes(6)) * 2, header=64))


# --- WMF -----------------------------------------------------------------------------------

def wmf_record(function, words=(), raw=b""):
    body = b"".join(struct.pack("<h", w) for w in words) + raw
    if len(body) % 2:
        body += b"\0"
    return struct.pack("<IH", 3 + len(body) // 2, function) + body


def wmf(records, bbox=None, inch=96):
    body = b"".join(records) + wmf_record(0)
    out = b""
    if bbox:
        head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, *bbox, inch, 0)
        checksum = 0
        for i in range(0, 20, 2):
            checksum ^= struct.unpack_from("<H", head, i)[0]
        out = head + struct.pack("<H", checksum)
    out += struct.pack("<HHHIHIH", 1, 9, 0x0300, 9 + len(body) // 2, 8, 64, 0)
    return out + body


def color(r, g, b):
    v = r | g << 8 | b << 16
    return (v & 0xFFFF) - (0x10000 if v & 0x8000 else 0), v >> 16


def dib8(width, height, pixels):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, 0, 0, 0, 4, 0)
    table = bytes((0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 20, 20, 20, 0))
    return info + table + b"".join(padded(bytes(pixels[y * width:(y + 1) * width])) for y in range(height))


def wmfs():
    for name in ("picture.wmf", "plain-extent.wmf", "plain-window.wmf", "shapes.wmf", "text.wmf"):
        copy("wmf", os.path.join(PICTURES, name))
    window = [wmf_record(0x0103, (8,)), wmf_record(0x020B, (0, 0)), wmf_record(0x020C, (40, 60))]
    pen = wmf_record(0x02FA, (1, 2, 0) + color(200, 0, 0))
    brush = wmf_record(0x02FC, (2,) + color(0, 0, 200) + (3,))  # hatched
    put("wmf", "objects.wmf", wmf(window + [
        pen, wmf_record(0x012D, (0,)), brush, wmf_record(0x012D, (1,)),
        wmf_record(0x041B, (30, 50, 5, 5)), wmf_record(0x0418, (35, 55, 10, 10)),
        wmf_record(0x061C, (6, 6, 38, 58, 2, 2)), wmf_record(0x0817, (10, 10, 30, 30, 35, 55, 2, 2)),
        wmf_record(0x0830, (20, 20, 10, 10, 30, 50, 4, 4)), wmf_record(0x081A, (5, 5, 5, 25, 25, 45, 1, 1)),
        wmf_record(0x01F0, (1,)), wmf_record(0x01F0, (0,))], bbox=(0, 0, 60, 40)))
    put("wmf", "polygons.wmf", wmf(window + [
        wmf_record(0x0106, (2,)), wmf_record(0x0324, (4, 1, 1, 50, 1, 50, 30, 1, 30)),
        wmf_record(0x0325, (3, 2, 2, 20, 20, 40, 2)),
        wmf_record(0x0538, (2, 3, 3, 1, 1, 9, 1, 5, 9, 20, 20, 30, 20, 25, 35)),
        wmf_record(0x0214, (3, 3)), wmf_record(0x0213, (30, 40)), wmf_record(0x041F, (4, 4) + color(1, 2, 3))]))
    pattern = dib8(8, 8, [(x ^ y) & 3 for y in range(8) for x in range(8)])
    put("wmf", "pattern.wmf", wmf(window + [
        wmf_record(0x0142, (5, 0), pattern), wmf_record(0x012D, (0,)),
        wmf_record(0x061D, (0x0021, 0x00F0, 40, 60, 0, 0)), wmf_record(0x001E),
        wmf_record(0x0416, (20, 30, 2, 2)), wmf_record(0x041B, (40, 60, 0, 0)), wmf_record(0x0127, (-1,))],
        bbox=(0, 0, 60, 40)))
    image = dib8(4, 2, [0, 1, 2, 3, 3, 2, 1, 0])
    put("wmf", "images.wmf", wmf(window + [
        wmf_record(0x0F43, (0x0020, 0x00CC, 0, 2, 4, 0, 0, 20, 40, 5, 5), image),
        wmf_record(0x0B41, (0x0020, 0x00CC, 2, 4, 0, 0, 20, 30, 10, 10), image),
        wmf_record(0x0940, (0x0086, 0x00EE, 0, 0, 2, 4, 25, 25), image)]))
    face = struct.pack("<hhhhhBBBBBBBB", -12, 0, 450, 0, 700, 1, 1, 0, 0, 0, 0, 0, 0) + b"DejaVu Sans\0"
    put("wmf", "textout.wmf", wmf(window + [
        wmf_record(0x02FB, raw=face), wmf_record(0x012D, (0,)), wmf_record(0x0209, color(0, 90, 0)),
        wmf_record(0x012E, (6 | 24,)), wmf_record(0x0102, (2,)),
        wmf_record(0x0521, (2,), b"Hi" + struct.pack("<hh", 20, 10)),
        wmf_record(0x0A32, (30, 5, 4, 2, 1, 1, 30, 20), b"AB" + struct.pack("<hh", 8, 8))]))
    put("wmf", "savedc.wmf", wmf(window + [wmf_record(0x001E)] * 8 + [wmf_record(0x0127, (-3,)), wmf_record(0x0127, (2,))]))


# --- EMF -----------------------------------------------------------------------------------

def emf_record(kind, payload=b""):
    payload += b"\0" * (-len(payload) % 4)
    return struct.pack("<II", kind, 8 + len(payload)) + payload


def emf(records, width=48, height=24, frame=True):
    body = b"".join(records) + emf_record(14, struct.pack("<III", 0, 0, 20))
    bounds = struct.pack("<iiii", 0, 0, width - 1, height - 1)
    fr = struct.pack("<iiii", 0, 0, width * 635 // 24, height * 635 // 24) if frame else bytes(16)
    head = struct.pack("<II", 1, 108) + bounds + fr
    head += struct.pack("<IIIIHH", 0x464D4520, 0x10000, 108 + len(body), len(records) + 2, 1, 0)
    head += struct.pack("<III", 0, 0, 0) + struct.pack("<iiii", 960, 960, 254, 254)
    head += struct.pack("<III", 0, 0, 0) + struct.pack("<ii", 254000, 254000)
    return head + body


def i32s(*v):
    return struct.pack("<%di" % len(v), *v)


def emfs():
    for name in ("picture.emf", "shapes.emf", "text.emf"):
        copy("emf", os.path.join(PICTURES, name))
    objects = [emf_record(38, struct.pack("<IIiiI", 1, 0, 2, 0, 0x0000FF)), emf_record(37, i32s(1)),
               emf_record(39, struct.pack("<IIII", 2, 2, 0xFF0000, 4)), emf_record(37, i32s(2))]
    put("emf", "objects.emf", emf(objects + [
        emf_record(43, i32s(2, 2, 20, 12)), emf_record(42, i32s(22, 2, 40, 20)), emf_record(44, i32s(1, 1, 30, 20, 4, 4)),
        emf_record(45, i32s(2, 2, 40, 20, 40, 10, 2, 10)), emf_record(47, i32s(2, 2, 40, 20, 10, 2, 2, 10)),
        emf_record(40, i32s(2)), emf_record(40, i32s(1))]))
    put("emf", "paths.emf", emf([
        emf_record(59), emf_record(27, i32s(2, 2)), emf_record(54, i32s(30, 2)),
        emf_record(88, i32s(0, 0, 0, 0) + struct.pack("<I6h", 3, 30, 20, 10, 20, 2, 2)), emf_record(61), emf_record(60),
        emf_record(63, i32s(0, 0, 0, 0)), emf_record(59), emf_record(27, i32s(5, 5)), emf_record(54, i32s(9, 9)),
        emf_record(60), emf_record(67, i32s(1)), emf_record(86, i32s(0, 0, 0, 0) + struct.pack("<I4h", 2, 1, 1, 40, 20)),
        emf_record(91, i32s(0, 0, 0, 0) + struct.pack("<IIII", 2, 6, 3, 3) + struct.pack("<6h", 1, 1, 9, 1, 5, 9) +
                   struct.pack("<6h", 20, 1, 30, 1, 25, 9))]))
    world = struct.pack("<6f", 0.5, 0.2, -0.2, 0.5, 10, 3)
    put("emf", "transform.emf", emf([
        emf_record(33), emf_record(17, i32s(8)), emf_record(9, i32s(100, 50)), emf_record(11, i32s(48, 24)),
        emf_record(10, i32s(-5, -5)), emf_record(12, i32s(1, 1)), emf_record(35, world),
        emf_record(36, world + i32s(2)), emf_record(43, i32s(0, 0, 90, 40)), emf_record(34, i32s(-1)),
        emf_record(30, i32s(2, 2, 30, 20)), emf_record(42, i32s(0, 0, 48, 24))]))
    info = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 0, 0, 0, 0, 0)
    bits = padded(bytes((0, 0, 255, 0, 255, 0))) + padded(bytes((255, 0, 0, 9, 9, 9)))
    stretch = i32s(0, 0, -1, -1, 4, 4, 0, 0, 2, 2) + struct.pack("<IIIIII", 80, 40, 120, len(bits), 0, 0x00CC0020)
    put("emf", "image.emf", emf([emf_record(81, stretch + i32s(30, 16) + info + bits)]))
    put("emf", "pattern.emf", emf([
        emf_record(94, struct.pack("<IIIIII", 3, 0, 32, 40, 72, len(bits)) + info + bits), emf_record(37, i32s(3)),
        emf_record(43, i32s(0, 0, 48, 24))]))
    face = i32s(-14, 0, 300, 300, 400) + bytes(8) + "DejaVu Sans".encode("utf-16-le").ljust(64, b"\0")
    text = "Hi".encode("utf-16-le")
    put("emf", "exttext.emf", emf([
        emf_record(82, i32s(4) + face), emf_record(37, i32s(4)), emf_record(24, i32s(0x00AA00)), emf_record(22, i32s(24)),
        emf_record(84, i32s(0, 0, -1, -1, 1) + struct.pack("<ff", 1, 1) + i32s(4, 20, 2, 76, 2, 0, 0, 40, 20, 0) + text)]))
    put("emf", "noframe.emf", emf([emf_record(43, i32s(2, 2, 20, 12))], frame=False))
    put("emf", "savedc.emf", emf([emf_record(33)] * 6 + [emf_record(34, i32s(-2)), emf_record(34, i32s(1))]))


# --- GIF, PNG, JPEG --------------------------------------------------------------------------

def pil(image, fmt, **options):
    out = io.BytesIO()
    image.save(out, fmt, **options)
    return out.getvalue()


def frames():
    result = []
    for i in range(3):
        im = Image.new("P", (8, 6), 0)
        im.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255] + [0] * 756)
        for x in range(i * 2, i * 2 + 3):
            for y in range(1, 5):
                im.putpixel((x, y), i + 1)
        result.append(im)
    return result


def gifs():
    for name in sorted(os.listdir(GIFS)):
        if name.endswith(".gif"):
            copy("gif", os.path.join(GIFS, name))
    f = frames()
    put("gif", "animation.gif", pil(f[0], "GIF", save_all=True, append_images=f[1:], duration=[50, 0, 120],
                                   loop=0, disposal=[1, 2, 3], transparency=0, optimize=False))
    put("gif", "cropped.gif", pil(f[0], "GIF", save_all=True, append_images=f[1:], duration=100, loop=3,
                                 disposal=2, optimize=True, comment=b"seed"))
    put("gif", "interlaced.gif", pil(f[1], "GIF", interlace=True))
    gradient = Image.new("RGB", (16, 4))
    gradient.putdata([(x * 16, y * 60, 255 - x * 16) for y in range(4) for x in range(16)])
    put("gif", "gradient.gif", pil(gradient.quantize(64), "GIF"))


def pictures():
    rgb = Image.new("RGB", (6, 4))
    rgb.putdata([(x * 40, y * 80, (x * y * 30) % 256) for y in range(4) for x in range(6)])
    for name in ("alpha.png", "palette.png", "rgb.png"):
        copy("png", os.path.join(PICTURES, name))
    put("png", "gray.png", pil(rgb.convert("L"), "PNG"))
    put("png", "gray-alpha.png", pil(rgb.convert("LA"), "PNG"))
    put("png", "rgba.png", pil(rgb.convert("RGBA"), "PNG"))
    put("png", "16bit.png", pil(rgb.convert("L").convert("I"), "PNG"))
    put("png", "1bit.png", pil(rgb.convert("1"), "PNG"))
    for name in ("halves.jpg", "halves.jpeg"):
        copy("jpeg", os.path.join(PICTURES, name))
    put("jpeg", "progressive.jpg", pil(rgb, "JPEG", progressive=True, quality=60))
    put("jpeg", "gray.jpg", pil(rgb.convert("L"), "JPEG"))
    put("jpeg", "cmyk.jpg", pil(rgb.convert("CMYK"), "JPEG"))
    put("jpeg", "subsampled.jpg", pil(rgb.resize((17, 9)), "JPEG", subsampling=2, quality=30))


# --- meshes ----------------------------------------------------------------------------------

def mesh(n, node):
    slots = [[(0, 0)] * 16 for _ in range(16)]
    for r in range(n):
        for c in range(n):
            slots[r][c] = node(r, c)
    return b"".join(struct.pack("<ii", *p) for row in slots for p in row) + struct.pack("<ii", n, n)


def meshes():
    copy("mesh", os.path.join(ROOT, "samples", "cat.msh"))
    copy("mesh", os.path.join(ROOT, "samples", "face.msh"))
    put("mesh", "grid2.msh", mesh(2, lambda r, c: (22 * c, 16 * r)))
    put("mesh", "grid16.msh", mesh(16, lambda r, c: (22 * c // 15, 16 * r // 15)))
    put("mesh", "folded.msh", mesh(4, lambda r, c: (22 * (3 - c) // 3 if 0 < r < 3 else 22 * c // 3, 16 * r // 3)))
    put("mesh", "bigger-picture.msh", mesh(5, lambda r, c: (400 * c // 4, 300 * r // 4)))
    put("mesh", "coincident.msh", mesh(3, lambda r, c: (11, 8) if (r, c) == (1, 1) else (11 * c, 8 * r)))
    put("mesh", "short.msh", mesh(3, lambda r, c: (11 * c, 8 * r))[:100])


# --- the command line's picture loading --------------------------------------------------------

def cli():
    picks = [("bmp", "8bit.bmp"), ("bmp", "rle4.bmp"), ("gif", "animation.gif"), ("png", "alpha.png"),
             ("jpeg", "halves.jpg"), ("wmf", "shapes.wmf"), ("wmf", "pattern.wmf"), ("emf", "exttext.emf"),
             ("emf", "image.emf")]
    for reader, name in picks:
        copy("cli", os.path.join(CORPUS, reader, name))
    copy("cli", os.path.join(PICTURES, "icon-8bit.ico"))
    copy("cli", os.path.join(PICTURES, "pil-png.ico"))


# --- project files ---------------------------------------------------------------------------

def projects():
    copy("project", os.path.join(ROOT, "samples", "face-cat-face.qxp"))
    head = b'{"format": "quimerix-project", "version": 1, '
    two = b'"keys": [{"picture": "a.bmp"}, {"picture": "b.bmp"}]'
    put("project", "shape.qxp", b'{"format": "quimerix-project", "version": 1, "frames": 6, "mesh_size": 4,\n'
        b' "keys": [{"picture": "a.bmp", "mesh": "a.msh"}, {"picture": "b.bmp", "mesh": "b.msh", "hold": 90},\n'
        b'          {"picture": "c.bmp", "mesh": "c.msh"}],\n'
        b' "segments": [{"frames": 12, "warp": "ease", "dissolve": "linear"}, {}]}')
    put("project", "inline.qxp", head + b'"keys": [{"picture": "/abs/a.bmp", "mesh": {"size": 2, "nodes": '
        b'[[0, 0], [9, 0], [0, 7], [9, -7]]}}, {"picture": "../b.bmp", "hold": 65505}], "x": [1, {"y": null}]}')
    put("project", "bom.qxp", b"\xef\xbb\xbf" + head + two + b', "segments": [{"dissolve": "ease-out"}]}')
    put("project", "newer.qxp", b'{"format": "quimerix-project", "version": 2}')
    put("project", "cut.qxp", head + b'"keys": [{"pict')
    put("project", "curve.qxp", head + two + b', "segments": [{"warp": "bounce"}]}')
    put("project", "utf8.qxp", head + '"keys": [{"picture": "ção.bmp"}, {"picture": "b\u00e7.bmp"}]}'.encode())


def icons():
    for name in sorted(os.listdir(PICTURES)):
        if name.endswith(".ico"):
            copy("ico", os.path.join(PICTURES, name))


# --- the morph's animation outputs: size, frame count and choices, then the pixels ----------

def animations():
    def seed(name, width, height, frames, choices, pixels):
        put("animation", name, bytes([width - 1, height - 1, frames - 1, choices]) + bytes(pixels))

    seed("one-pixel", 1, 1, 1, 0, [])
    seed("two-frames", 24, 18, 2, 0, list(range(256)) * 3)
    seed("cyclic-four", 37, 21, 4, 1, [(i * 37) % 256 for i in range(997)])
    seed("own-colours", 31, 23, 3, 2, [(i * i) % 251 for i in range(1500)])
    seed("own-colours-cyclic-ahead", 18, 12, 5, 7, [(i * 7 + i // 13) % 256 for i in range(600)])
    seed("cube-ahead", 40, 30, 5, 4, [255 if (i // 3) % 5 else 0 for i in range(3600)])


if __name__ == "__main__":
    # Files are rewritten, never removed: the corpus also keeps inputs the fuzzers found.
    bmps()
    icons()
    wmfs()
    emfs()
    gifs()
    pictures()
    meshes()
    cli()
    animations()
    projects()
