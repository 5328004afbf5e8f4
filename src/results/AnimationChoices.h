#pragma once
// How a morph's animation is written: the GIF's colours and their dithering, the frame delay
// and the GIF's loop count. quimerix-cli's options and the "Exportar vídeo..." dialog both
// fill this one struct; the defaults are the program's own animation, byte for byte.
#include <memory>

#include "gif/GIFQuantizer.h"
#include "platform/Bitmap.h"
#include "platform/FrameDelay.h"

namespace qx {

class TGIFSubImage;

// The ranges of the delay (hundredths of a second, a GIF's 16 bits) and of the loop count.
inline constexpr int kMinDelay = 1, kMaxDelay = 65535;
inline constexpr int kMaxLoops = 65535;

struct AnimationChoices {
  AnimationChoices(TGIFFrameColors colors = fcCube) : colors(colors), dither(DefaultDither(colors)) {}
  AnimationChoices(TGIFFrameColors colors, TDitherKind dither, int delay, int loops)
      : colors(colors), dither(dither), delay(delay), loops(loops) {}
  TGIFFrameColors colors;
  TDitherKind dither;
  // Hundredths of a second each frame shows: the GIF's delay, the AVI's rate of 65 / delay,
  // the videos' 100 / delay frames a second.
  int delay = kFrameDelay;
  // The GIF's loop extension: 0 plays for ever, n > 0 n passes in the program's painter (most
  // browsers play n + 1).
  int loops = 0;

  // The animation's own colours: the cube without dithering.
  bool CubeColors() const { return colors == fcCube && dither == dkNearest; }
};

// The picture as the GIF's frame holds it with these colours (ReduceFrameColors).
std::unique_ptr<Bitmap> GifFrameColors(const Bitmap& picture, const AnimationChoices& choices);

// The GIF delay of a frame held `hold` hundredths longer than the others, at most kMaxDelay.
inline int HeldDelay(int delay, int hold) { return delay + hold < kMaxDelay ? delay + hold : kMaxDelay; }

// The frame's loop extension, if it has one, counts `loops`.
void SetLoopCount(TGIFSubImage& frame, int loops);

// A frame of the program's animation, made with the frame delay and perhaps held longer,
// takes the chosen delay instead, its hold kept: delay + (its delay - kFrameDelay).
void SetChosenDelay(TGIFSubImage& frame, int delay);

}  // namespace qx
