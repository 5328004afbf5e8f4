#pragma once
// "Animação cíclica": the animation played forwards and then backwards.

#include <memory>

#include "platform/FrameDelay.h"

namespace qx {

class TGIFImage;
class TGIFSubImage;

// With L frames, appends repeats of the frames at positions L-2 down to 1 (nothing when
// L < 3). A repeat is a frame of its own with the pixels, colour table and bounds of the
// frame it repeats, its rendered bitmap if it has one, and a single graphic control
// extension: the morph's delay (kFrameDelay), or the longer delay of a held frame it repeats
// (a chain's key keeps its hold on the way back), no disposal, no transparency, no user input;
// never the loop extension. Returns the number of frames appended.
int appendCyclicFrames(TGIFImage& animation);

// Gives repeat what a repeat has besides the picture of the frame it repeats: no
// transparency and, in place of its extensions, the single control extension above, whose
// delay (hundredths of a second) is kFrameDelay unless the repeat shows for another time.
void SetRepeatExtensions(TGIFSubImage& repeat, int delay = kFrameDelay);

// The command: extends the animation as above and answers the fresh deep copy that
// replaces the one the window shows (the copy takes the drawing options along).
std::unique_ptr<TGIFImage> makeCyclic(TGIFImage& animation);

}  // namespace qx
