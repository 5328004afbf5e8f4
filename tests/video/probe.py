"""Pillow's view of an animated GIF for the video tests.

    probe.py gif FILE OUTDIR -> "frames=N size=WxH colors=c1,c2,..."
Each frame is written to OUTDIR/frame_<k>.rgb (k from 0, three digits) as raw RGB bytes, as a
viewer shows it; colors counts the distinct colours of each frame. Any failure exits non-zero.
"""
import os
import sys

from PIL import Image, ImageSequence

kind, path, out = sys.argv[1], sys.argv[2], sys.argv[3]
assert kind == "gif", kind
with Image.open(path) as im:
    assert im.format == "GIF", im.format
    counts = []
    for k, frame in enumerate(ImageSequence.Iterator(im)):
        rgb = frame.convert("RGB")
        counts.append(str(len(set(rgb.getdata()))))
        with open(os.path.join(out, "frame_%03d.rgb" % k), "wb") as f:
            f.write(rgb.tobytes())
    print("frames=%d size=%dx%d colors=%s" % (len(counts), im.width, im.height, ",".join(counts)))
