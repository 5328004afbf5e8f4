#pragma once
// Adaptive frame colours: a palette built from each picture (median cut by variance) and the
// picture dithered onto it by the engine's Floyd-Steinberg ditherer. The fixed cube of
// ReducePicture stays the default way a frame gets its colours.
#include <memory>

#include "platform/Bitmap.h"

namespace qx {

class TGIFSubImage;

// How a true-colour picture becomes a frame's colours.
enum TGIFFrameColors {
  fcCube = 0,      // the container's palette mode and dither kind (the 216-colour cube)
  fcAdaptive = 1,  // a palette of the picture's own, dithered
};

// A palette of at most `colors` (1..256) entries for the bitmap's pixels. The colour space
// is cut into boxes over a histogram of 32 levels per channel: each cut is, of every box's
// best cut across an axis, the one that lowers the squared error of the pixels from their
// box's mean the most. Every entry is the mean of the pixels in its box, so a picture of at most `colors`
// distinct colours that differ in their top five bits gets exactly those colours. An empty
// bitmap gives an empty palette.
Palette AdaptivePalette(const Bitmap& bitmap, int colors = 256);

// The bitmap as an 8-bit bitmap on its AdaptivePalette, dithered Floyd-Steinberg through
// ReducePicture's given-palette path. Palettised bitmaps already fit a frame and come back
// as copies. An empty bitmap gives an empty bitmap.
std::unique_ptr<Bitmap> ReduceAdaptive(const Bitmap& bitmap, int colors = 256);

// Refills the frame's pixels and local colour table from the picture (reduced adaptively
// unless it is palettised); its position and its extensions (loop, delay) stay as they were.
void RecolorFrame(TGIFSubImage& frame, const Bitmap& picture);
// RecolorFrame's second half: the frame refilled from the picture's ReduceAdaptive.
void RefillFrame(TGIFSubImage& frame, const Bitmap& reduced);

}  // namespace qx
