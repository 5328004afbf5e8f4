#!/usr/bin/env python3
"""Draws the two sample pictures (a face and a cat, 300 x 300, 24-bit BMP) and the pair of
meshes (9 x 9, .msh) whose moved nodes hold the same features in both pictures.

    /usr/bin/python3 samples/make_samples.py [OUTDIR]

Needs Pillow (Debian: python3-pil). The outputs are committed; run again only to change them.
"""
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFilter

SIZE = 300
SCALE = 4          # drawn at 4x and reduced, for smooth edges
MESH_N = 9

# Feature points (x, y) of the two drawings, and the mesh node (row, column) that holds them.
# The regular 9 x 9 grid of a 300-pixel picture has its lines at 0 37 75 112 150 187 224 262 299.
FEATURES = [
    # name            face         cat          node
    ("left ear",     (88, 58),    (72, 40),    (1, 2)),
    ("right ear",    (212, 58),   (228, 40),   (1, 6)),
    ("crown",        (150, 44),   (150, 72),   (2, 4)),
    ("left temple",  (72, 150),   (52, 158),   (4, 2)),
    ("left eye",     (115, 140),  (110, 152),  (4, 3)),
    ("right eye",    (185, 140),  (190, 152),  (4, 5)),
    ("right temple", (228, 150),  (248, 158),  (4, 6)),
    ("left cheek",   (72, 178),   (52, 184),   (5, 2)),
    ("nose",         (150, 180),  (150, 190),  (5, 4)),
    ("right cheek",  (228, 178),  (248, 184),  (5, 6)),
    ("left jaw",     (87, 224),   (71, 224),   (6, 2)),
    ("mouth",        (150, 222),  (150, 214),  (6, 4)),
    ("right jaw",    (213, 224),  (229, 224),  (6, 6)),
    ("chin",         (150, 262),  (150, 248),  (7, 4)),
]


def s(v):
    return int(round(v * SCALE))


def box(cx, cy, rx, ry):
    return [s(cx - rx), s(cy - ry), s(cx + rx), s(cy + ry)]


def finish(img):
    return img.resize((SIZE, SIZE), Image.LANCZOS).convert("RGB")


def feature(name, which):
    for n, face, cat, _ in FEATURES:
        if n == name:
            return face if which == "face" else cat
    raise KeyError(name)


def draw_face():
    img = Image.new("RGB", (SIZE * SCALE, SIZE * SCALE), (176, 206, 232))
    d = ImageDraw.Draw(img)
    skin, shade = (240, 200, 170), (214, 164, 132)
    hair = (92, 58, 34)
    # neck and shoulders
    d.rectangle([s(122), s(240), s(178), s(300)], fill=shade)
    d.ellipse(box(150, 330, 120, 60), fill=(70, 110, 160))
    # hair behind the head
    d.ellipse(box(150, 140, 100, 112), fill=hair)
    # ears
    for ex in (70, 230):
        d.ellipse(box(ex, 170, 14, 24), fill=shade)
    # head
    d.ellipse(box(150, 160, 80, 104), fill=skin)
    # fringe
    d.chord(box(150, 92, 84, 52), 180, 360, fill=hair)
    d.polygon([(s(88), s(58)), (s(150), s(44)), (s(212), s(58)), (s(200), s(90)), (s(100), s(90))],
              fill=hair)
    # eyebrows, eyes
    for name in ("left eye", "right eye"):
        x, y = feature(name, "face")
        d.arc(box(x, y - 12, 18, 8), 200, 340, fill=hair, width=s(3))
        d.ellipse(box(x, y, 15, 9), fill=(255, 255, 255), outline=(60, 40, 30), width=s(1))
        d.ellipse(box(x, y, 7, 7), fill=(70, 120, 80))
        d.ellipse(box(x, y, 3, 3), fill=(10, 10, 10))
        d.ellipse(box(x + 2, y - 2, 1.5, 1.5), fill=(255, 255, 255))
    # nose
    x, y = feature("nose", "face")
    d.line([(s(x - 2), s(y - 30)), (s(x - 8), s(y)), (s(x + 6), s(y + 2))], fill=shade, width=s(3))
    # mouth
    x, y = feature("mouth", "face")
    d.chord(box(x, y - 8, 26, 14), 10, 170, fill=(190, 70, 80))
    d.line([(s(x - 26), s(y - 6)), (s(x + 26), s(y - 6))], fill=(150, 50, 60), width=s(2))
    # cheeks
    for x, y in ((105, 195), (195, 195)):
        d.ellipse(box(x, y, 14, 8), fill=(240, 176, 160))
    return finish(img.filter(ImageFilter.SMOOTH))


def draw_cat():
    img = Image.new("RGB", (SIZE * SCALE, SIZE * SCALE), (214, 232, 196))
    d = ImageDraw.Draw(img)
    fur, dark, pink = (236, 150, 62), (178, 96, 34), (244, 160, 170)
    # body
    d.ellipse(box(150, 330, 110, 80), fill=fur)
    # ears
    for side in (-1, 1):
        tip = feature("left ear" if side < 0 else "right ear", "cat")
        base = [(s(150 + side * 30), s(100)), (s(150 + side * 100), s(140))]
        d.polygon([(s(tip[0]), s(tip[1]))] + base, fill=fur, outline=dark)
        inner = [(s(tip[0] - side * 6), s(tip[1] + 20)), (s(150 + side * 44), s(106)),
                 (s(150 + side * 82), s(130))]
        d.polygon(inner, fill=pink)
    # head
    d.ellipse(box(150, 170, 100, 88), fill=fur)
    # stripes
    for dx in (-20, 0, 20):
        d.line([(s(150 + dx), s(86)), (s(150 + dx * 1.3), s(118))], fill=dark, width=s(5))
    # muzzle
    d.ellipse(box(130, 210, 26, 20), fill=(252, 236, 220))
    d.ellipse(box(170, 210, 26, 20), fill=(252, 236, 220))
    # eyes
    for name in ("left eye", "right eye"):
        x, y = feature(name, "cat")
        d.ellipse(box(x, y, 18, 15), fill=(150, 200, 60), outline=(40, 40, 20), width=s(1))
        d.ellipse(box(x, y, 4, 13), fill=(10, 10, 10))
        d.ellipse(box(x + 5, y - 6, 2, 2), fill=(255, 255, 255))
    # nose and mouth
    x, y = feature("nose", "cat")
    d.polygon([(s(x - 10), s(y - 6)), (s(x + 10), s(y - 6)), (s(x), s(y + 5))], fill=pink)
    mx, my = feature("mouth", "cat")
    d.line([(s(x), s(y + 5)), (s(mx), s(my))], fill=(90, 50, 40), width=s(2))
    d.arc(box(mx - 10, my - 4, 10, 8), 20, 160, fill=(90, 50, 40), width=s(2))
    d.arc(box(mx + 10, my - 4, 10, 8), 20, 160, fill=(90, 50, 40), width=s(2))
    # whiskers
    for side in (-1, 1):
        for k, dy in enumerate((-8, 0, 8)):
            d.line([(s(150 + side * 40), s(205 + dy)), (s(150 + side * 110), s(195 + dy + k * 8))],
                   fill=(60, 50, 40), width=s(1.5))
    return finish(img.filter(ImageFilter.SMOOTH))


def regular_grid(n, w, h):
    """The regular n x n mesh as the program lays it out (halves to even)."""
    def q(num, den):
        # num / den rounded to nearest, halves to even, in exact integers
        whole, rest = divmod(num, den)
        if 2 * rest > den or (2 * rest == den and whole % 2 == 1):
            whole += 1
        return whole
    return [[(q((w - 1) * c, n - 1), q((h - 1) * r, n - 1)) for c in range(n)] for r in range(n)]


def mesh_bytes(nodes, n):
    slots = [[(0, 0)] * 16 for _ in range(16)]
    for r in range(n):
        for c in range(n):
            slots[r][c] = nodes[r][c]
    out = b"".join(struct.pack("<ii", *slots[r][c]) for r in range(16) for c in range(16))
    return out + struct.pack("<ii", n, n)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    draw_face().save(os.path.join(out, "face.bmp"))
    draw_cat().save(os.path.join(out, "cat.bmp"))
    for which, name in (("face", "face.msh"), ("cat", "cat.msh")):
        nodes = regular_grid(MESH_N, SIZE, SIZE)
        for fname, face, cat, (r, c) in FEATURES:
            assert 0 < r < MESH_N - 1 and 0 < c < MESH_N - 1, fname
            nodes[r][c] = face if which == "face" else cat
        with open(os.path.join(out, name), "wb") as f:
            f.write(mesh_bytes(nodes, MESH_N))


if __name__ == "__main__":
    main()
