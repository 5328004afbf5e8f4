#pragma once
// How long the program's frames show. A delay counts hundredths of a second, as a GIF's
// graphic control extension holds it; every frame the sequence builders make carries one,
// and every other timing of the animations (the cyclic repeats, the videos' default rate,
// the command line's help) follows from it.
#include <numeric>

#include "platform/Numerics.h"

namespace qx {

// Delay units in a second.
inline constexpr int kDelayUnitsPerSecond = 100;

// The delay of every frame of the program's animations: the morph's frames and the cyclic
// command's repeats. A frame that is to show for another time takes its own delay where it
// is appended (AppendMorphFrame, SetRepeatExtensions).
inline constexpr int kFrameDelay = 30;

// A rate of frames that follow one another every `delay` hundredths of a second, as the
// fraction num / den frames per second in lowest terms (30 gives 10 / 3).
struct DelayRate {
  int num, den;
};
constexpr DelayRate RateOfDelay(int delay) {
  const int g = std::gcd(kDelayUnitsPerSecond, delay);
  return {kDelayUnitsPerSecond / g, delay / g};
}

// A frame held `hold` hundredths longer than the others, in a video that shows a frame every
// `delay` hundredths (kFrameDelay at the animation's own rate): the times it is shown again,
// round(hold / delay), halves to even. The GIF adds the hold to the frame's delay instead.
inline int HoldRepeats(int hold, Extended delay) { return delay > 0 ? RoundInt(Extended(hold) / delay) : 0; }

}  // namespace qx
