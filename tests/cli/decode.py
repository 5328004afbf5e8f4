"""Independent readers for the end-to-end tests of quimerix-cli.

    decode.py gif FILE   -> "frames=N size=WxH loop=L durations=d1,d2,..."
    decode.py image FILE -> "size=WxH mode=M"
    decode.py same A B   -> "same" or "differ" (pixels compared as RGB)
    decode.py convert A B  writes picture A again as B, in the format of B's extension
    decode.py first A B    writes GIF A's first picture as B: the images up to the first with
                           a delay as Pillow composes them, on the background colour
Decoding is done by Pillow; any failure exits non-zero with its message.
"""
import sys

from PIL import Image, ImageSequence

kind, path = sys.argv[1], sys.argv[2]
if kind == "first":
    with Image.open(path) as im:
        palette = im.global_palette.palette if getattr(im, "global_palette", None) else b""
        index = im.info.get("background", 0)
        background = tuple(palette[index * 3:index * 3 + 3]) if index * 3 + 3 <= len(palette) else (255, 255, 255)
        for i in range(getattr(im, "n_frames", 1)):
            im.seek(i)
            im.load()
            if im.info.get("duration", 0) > 0:
                break
        picture = Image.new("RGBA", im.size, background + (255,))
        picture.alpha_composite(im.convert("RGBA"))
        picture.convert("RGB").save(sys.argv[3])
    sys.exit(0)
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
