#!/usr/bin/env python3
"""Colour quality and encoding time of the animated GIF: the fixed cube (the default), the
adaptive palettes (--gif-colors adaptive) and ImageMagick's `convert frames*.bmp out.gif`,
on the same true-colour frames of a morph.

    /usr/bin/python3 bench/gif_quality.py [BUILD]     (BUILD: build folder, default build)

Sets: the samples (face to cat with their meshes), and two photographs made by ImageMagick,
its built-in rose scaled to 300 x 300 and a plasma fractal, each morphed to its mirror image.
Per set: the mean PSNR over the frames against the true-colour frames (Pillow decodes), and
the time the GIF adds to a morph (median whole-process time with the GIF less without).
Needs Pillow and ImageMagick (scripts/deps installs both).
"""
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageSequence

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
CLI = os.path.join(BUILD, "src", "cli", "quimerix-cli")
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
FRAMES = 10
RUNS = int(os.environ.get("RUNS", "7"))


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def psnr(a, b):
    total = 0
    for x, y in zip(a, b):
        total += (x - y) * (x - y)
    mse = total / len(a)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def mean_psnr(gif, truths):
    with Image.open(gif) as im:
        frames = [f.convert("RGB").tobytes() for f in ImageSequence.Iterator(im)]
    assert len(frames) == len(truths), (gif, len(frames))
    return statistics.mean(psnr(f, t) for f, t in zip(frames, truths))


def median_time(args):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        run(args)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def measure(name, src, dst, extra, work):
    out = os.path.join(work, name)
    os.makedirs(out)
    morph = [CLI, "morph", src, dst, "--frames", str(FRAMES)] + extra
    run(morph + ["--out", out, "--gif", os.path.join(out, "cube.gif")])
    run(morph + ["--no-frames", "--gif", os.path.join(out, "adaptive.gif"), "--gif-colors", "adaptive"])
    bmps = sorted(os.path.join(out, f) for f in os.listdir(out) if f.endswith(".bmp"))
    run([CONVERT] + bmps + [os.path.join(out, "magick.gif")])
    truths = [Image.open(b).convert("RGB").tobytes() for b in bmps]
    quality = {k: mean_psnr(os.path.join(out, k + ".gif"), truths) for k in ("cube", "adaptive", "magick")}

    base = median_time(morph + ["--no-frames"])
    cube = median_time(morph + ["--no-frames", "--gif", os.path.join(out, "t.gif")])
    adaptive = median_time(morph + ["--no-frames", "--gif", os.path.join(out, "t.gif"), "--gif-colors", "adaptive"])
    gif_cube, gif_adaptive = max(cube - base, 1e-4), max(adaptive - base, 1e-4)
    print("%-8s cube %5.2f dB  adaptive %5.2f dB  ImageMagick %5.2f dB | GIF time cube %6.1f ms  "
          "adaptive %6.1f ms  (x%.2f)" % (name, quality["cube"], quality["adaptive"], quality["magick"],
                                        1000 * gif_cube, 1000 * gif_adaptive, gif_adaptive / gif_cube))


def main():
    work = tempfile.mkdtemp()
    try:
        s = os.path.join(ROOT, "samples")
        rose, plasma = os.path.join(work, "rose.bmp"), os.path.join(work, "plasma.bmp")
        run([CONVERT, "rose:", "-resize", "300x300!", "-type", "truecolor", "BMP3:" + rose])
        run([CONVERT, "-size", "300x300", "-seed", "7", "plasma:fractal", "-blur", "0x1", "-type", "truecolor",
             "BMP3:" + plasma])
        for p in (rose, plasma):
            run([CONVERT, p, "-flop", "-type", "truecolor", "BMP3:" + p[:-4] + "-flop.bmp"])
        print("%d frames of 300 x 300, mean PSNR over the frames; %d timed runs each" % (FRAMES, RUNS))
        measure("samples", os.path.join(s, "face.bmp"), os.path.join(s, "cat.bmp"),
                ["--src-mesh", os.path.join(s, "face.msh"), "--dst-mesh", os.path.join(s, "cat.msh")], work)
        measure("rose", rose, rose[:-4] + "-flop.bmp", [], work)
        measure("plasma", plasma, plasma[:-4] + "-flop.bmp", [], work)
    finally:
        shutil.rmtree(work)


main()
