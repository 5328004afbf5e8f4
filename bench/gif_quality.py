#!/usr/bin/env python3
"""Colour quality and encoding time of the animated GIF: the fixed cube (the default), the
adaptive palettes (--gif-colors adaptive), ImageMagick's `convert frames*.bmp out.gif` and
ffmpeg's best per-frame palette with Floyd-Steinberg (palettegen=stats_mode=single,
paletteuse=new=1:dither=floyd_steinberg), on the same true-colour frames of a morph.

    /usr/bin/python3 bench/gif_quality.py [BUILD]     (BUILD: build folder, default build)

Sets: the samples (face to cat with their meshes), two pictures made by ImageMagick, its
built-in rose scaled to 300 x 300 and a plasma fractal, each morphed to its mirror image,
and two photographs that Debian ships in gdk-pixbuf-tests (a river, a street at night) cut
to 400 x 300, the river morphed to the street and the street to its mirror image.
Per set: the mean PSNR over the frames against the true-colour frames (Pillow decodes), and
the time of a GIF frame, cube and adaptive measured in the same run of bench_gif_colors on
those frames. The timed quantity is the whole cost of one frame on one thread, from the
true-colour picture to its bytes in the file: colour reduction (cube: the table mapping;
adaptive: histogram, median cut, k-means, Floyd-Steinberg with the nearest entry), the
frame's import, LZW encoding and writing. It is processor time, the median of REPS
interleaved repetitions; nothing runs in parallel. Beside it, the LZW encoder alone on the
cube's and the adaptive frame's pixels, in millions of pixels a second, and the adaptive
frame's floor: Floyd-Steinberg with every lookup box already made plus the LZW of the
dithered frame, the two serial steps that no palette or lookup work can shorten, against the
cube frame.
Last, the whole runs against ffmpeg: the adaptive run's wall time over the cube run's (the
same morph written as a cube GIF), against ffmpeg encoding the same frames from PNG files;
RUNS rounds of cube, adaptive and ffmpeg in turn, the median of the rounds' ratios.
Targets: adaptive at least 10 dB above the cube, at least ImageMagick and at least ffmpeg; its
extra time at most a fifth of ffmpeg's. (The frame's processor time against the cube's is
shown, without a target: the exact nearest entry and the refined palette cost about 20 times
the cube's table mapping.)
Needs Pillow and ImageMagick (scripts/deps installs both).
"""
import json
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
BENCH = os.path.join(BUILD, "bench", "bench_gif_colors")
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
FFMPEG = "/usr/bin/ffmpeg" if os.path.exists("/usr/bin/ffmpeg") else "ffmpeg"
PHOTOS = "/usr/libexec/installed-tests/gdk-pixbuf"
FRAMES = int(os.environ.get("FRAMES", "30"))
REPS = int(os.environ.get("REPS", "5"))
RUNS = int(os.environ.get("RUNS", "5"))
FF_FILTER = "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1:dither=floyd_steinberg"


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


def frame_times(folder):
    """Median processor milliseconds of a cube and of an adaptive GIF frame over the BMP
    frames of the folder."""
    if not os.path.exists(BENCH):
        return None
    out = subprocess.run([BENCH, "--benchmark_filter=^BM_((Frame|LZW)(Cube|Adaptive)|DitherWarmLookup)$",
                          "--benchmark_format=json",
                          "--benchmark_min_time=0.1", "--benchmark_repetitions=%d" % REPS,
                          "--benchmark_enable_random_interleaving=true"],
                         check=True, capture_output=True, text=True, env=dict(os.environ, QX_GIF_FRAMES=folder)).stdout
    medians = {b["run_name"]: b for b in json.loads(out)["benchmarks"] if b.get("aggregate_name") == "median"}
    rate = lambda name: medians[name]["bytes_per_second"] / 1e6
    ms = lambda name: medians[name]["cpu_time"] / {"ms": 1, "us": 1e3, "ns": 1e6}[medians[name]["time_unit"]]
    floor = (ms("BM_DitherWarmLookup") + ms("BM_LZWAdaptive")) / ms("BM_FrameCube")
    return (ms("BM_FrameCube"), ms("BM_FrameAdaptive"), rate("BM_LZWCube"), rate("BM_LZWAdaptive"), floor)


def wall(args):
    start = time.perf_counter()
    run(args)
    return time.perf_counter() - start


def measure(name, src, dst, extra, work):
    out = os.path.join(work, name)
    os.makedirs(out)
    morph = [CLI, "morph", src, dst, "--frames", str(FRAMES)] + extra
    run(morph + ["--out", out, "--gif", os.path.join(out, "cube.gif")])
    run(morph + ["--out", out, "--png"])
    run(morph + ["--no-frames", "--gif", os.path.join(out, "adaptive.gif"), "--gif-colors", "adaptive"])
    bmps = sorted(os.path.join(out, f) for f in os.listdir(out) if f.endswith(".bmp"))
    pngs = os.path.join(out, "morph_%03d.png")
    run([CONVERT] + bmps + [os.path.join(out, "magick.gif")])
    ffmpeg = [FFMPEG, "-y", "-loglevel", "error", "-i", pngs, "-lavfi", FF_FILTER, os.path.join(out, "ffmpeg.gif")]
    run(ffmpeg)
    truths = [Image.open(b).convert("RGB").tobytes() for b in bmps]
    q = {k: mean_psnr(os.path.join(out, k + ".gif"), truths) for k in ("cube", "adaptive", "magick", "ffmpeg")}
    times = frame_times(out)
    timing = "(no bench_gif_colors)" if times is None else "%6.2f ms  %6.2f ms  x%4.1f | %5.0f  %5.0f | x%4.1f" % (
        times[0], times[1], times[1] / times[0], times[2], times[3], times[4])
    # Whole runs in turn: cube, adaptive, ffmpeg.
    ratios, extras, ffs = [], [], []
    for _ in range(RUNS):
        cube = wall(morph + ["--no-frames", "--gif", os.path.join(out, "t-cube.gif")])
        adaptive = wall(morph + ["--no-frames", "--gif", os.path.join(out, "t-adaptive.gif"), "--gif-colors", "adaptive"])
        ff = wall(ffmpeg)
        extras.append(adaptive - cube)
        ffs.append(ff)
        ratios.append((adaptive - cube) / ff)
    ratio = statistics.median(ratios)
    quality = "pass" if q["adaptive"] >= q["cube"] + 10 and q["adaptive"] >= q["magick"] and \
        q["adaptive"] >= q["ffmpeg"] else "miss"
    print("%-8s %6.2f dB  %6.2f dB  %6.2f dB  %6.2f dB  %s | %s | %5.0f ms  %5.0f ms  %5.3f %s" % (
        name, q["cube"], q["adaptive"], q["magick"], q["ffmpeg"], quality, timing, 1000 * statistics.median(extras),
        1000 * statistics.median(ffs), ratio, "pass" if ratio <= 0.2 else "miss"))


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
        print("%d frames; mean PSNR over the frames; processor time of a whole GIF frame (median of %d); LZW "
              "alone, Mpixels/s; the adaptive floor against the cube; whole runs: the adaptive run's extra wall "
              "time over the cube run, ffmpeg's, their ratio (median of %d rounds)" % (FRAMES, REPS, RUNS))
        print("%-8s %9s  %9s  %9s  %9s  %s | %9s  %9s  %5s | %5s  %5s | %s | %8s  %8s  %s" % (
            "set", "cube", "adaptive", "convert", "ffmpeg", "PSNR", "cube", "adaptive", "x", "cube", "adapt",
            "floor", "extra", "ffmpeg", "ratio"))
        measure("samples", os.path.join(s, "face.bmp"), os.path.join(s, "cat.bmp"),
                ["--src-mesh", os.path.join(s, "face.msh"), "--dst-mesh", os.path.join(s, "cat.msh")], work)
        measure("rose", rose, rose[:-4] + "-flop.bmp", [], work)
        measure("plasma", plasma, plasma[:-4] + "-flop.bmp", [], work)
        river, night = os.path.join(work, "river.bmp"), os.path.join(work, "night.bmp")
        for path, photo in ((river, "bug725582-testrotate.jpg"), (night, "issue70.jpg")):
            run([CONVERT, os.path.join(PHOTOS, photo), "-auto-orient", "-resize", "400x300^", "-gravity", "center",
                 "-extent", "400x300", "-type", "truecolor", "BMP3:" + path])
        run([CONVERT, night, "-flop", "-type", "truecolor", "BMP3:" + night[:-4] + "-flop.bmp"])
        measure("river", river, night, [], work)
        measure("night", night, night[:-4] + "-flop.bmp", [], work)
    finally:
        shutil.rmtree(work)


main()
