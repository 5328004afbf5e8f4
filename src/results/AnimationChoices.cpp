/*
 * Applies the chosen colours, loop count and delay to single GIF frames.
 */
#include "results/AnimationChoices.h"

#include <algorithm>
#include <cstdint>

#include "gif/GIFExtensions.h"
#include "gif/GIFSubImage.h"

namespace qx {

std::unique_ptr<Bitmap> GifFrameColors(const Bitmap& picture, const AnimationChoices& choices) {
  return ReduceFrameColors(picture, choices.colors, choices.dither);
}

void SetLoopCount(TGIFSubImage& frame, int loops) {
  for (int i = 0; i < frame.ExtensionList().Count(); ++i)
    if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(frame.ExtensionList().ItemAt(i)))
      loop->LoopCount = std::uint16_t(loops);
}

void SetChosenDelay(TGIFSubImage& frame, int delay) {
  TGIFGraphicControlExtension* control = frame.ControlBlock();
  if (!control) return;
  // With a frame delay of 30, a frame at 90 has hold 60, so a chosen 10 gives 70. A second call
  // would measure the hold from 70, so call once per frame.
  const int hold = std::max(0, int(control->DelayTime()) - kFrameDelay);
  control->SetDelayTime(HeldDelay(delay, hold));
}

}  // namespace qx
