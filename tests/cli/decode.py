"""Independent readers for the end-to-end tests of quimerix-cli.

    decode.py gif FILE   -> "frames=N size=WxH loop=L durations=d1,d2,..."
    decode.py image FILE -> "size=WxH mode=M"
    decode.py same A B   -> "same" or "differ" (pixels compared as RGB)
    decode.py convert A B  writes picture A again as B, in the format of B's extension
Decoding is done by Pillow; any failure exits non-zero with its message.
"""
import sys

from PIL import Image, ImageSequence

kind, path = sys.argv[1], sys.argv[2]
if kind == "convert":
    with Image.open(path) as a:
        a.convert("RGB").save(sys.argv[3], quality=95)
    sys.exit(0)
if kind == "same":
    with Image.open(path) as a, Image.open(sys.argv[3]) as b:
        print("same" if a.size == b.size and a.convert("RGB").tobytes() == b.convert("RGB").tobytes()
              else "differ")
    sys.exit(0)
with Image.open(path) as im:
    if kind == "gif":
        assert im.format == "GIF", im.format
        durations = []
        for frame in ImageSequence.Iterator(im):
            frame.load()
            durations.append(str(frame.info.get("duration", -1)))
        print("frames=%d size=%dx%d loop=%s durations=%s"
              % (len(durations), im.width, im.height, im.info.get("loop", "none"), ",".join(durations)))
    else:
        im.load()
        print("size=%dx%d mode=%s" % (im.width, im.height, im.mode))
