#pragma once
// Adaptive frame colours: a palette built from each picture (cuts by variance, refined by
// k-means) and the picture dithered onto it (Floyd-Steinberg with the exact nearest entry).
// The fixed cube of ReducePicture stays the default way a frame gets its colours.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/GIFEngine.h"
#include "platform/Bitmap.h"

namespace qx {

class TGIFSubImage;

// How a true-colour picture becomes a frame's colours.
enum TGIFFrameColors {
  fcCube = 0,      // the container's palette mode and dither kind (the 216-colour cube)
  fcAdaptive = 1,  // a palette of the picture's own, dithered
  fcGray = 2,      // the 256 greys (pmGray256)
  fcMono = 3,      // black and white (pmMonochrome)
};

// The dithering a choice of colours takes unless another is asked for: none for the cube and
// the greys, Floyd-Steinberg for adaptive colours and for black and white.
constexpr TDitherKind DefaultDither(TGIFFrameColors colors) {
  return colors == fcAdaptive || colors == fcMono ? dkFloydSteinberg : dkNearest;
}

// k-means passes of AdaptivePalette.
constexpr int kAdaptiveRefinements = 2;

// A palette of at most `colors` (1..256) entries for the bitmap's pixels. The colour space
// is cut into boxes over a histogram of 32 levels per channel: each cut is, of every box's
// best cut across an axis, the one that lowers the squared error of the pixels from their
// box's mean the most. The boxes' means are then refined by a few passes of k-means over the
// histogram's cells (each cell to the entry nearest its mean, each entry to the mean of its
// cells' pixels). A picture of at most `colors` distinct colours that differ in their top five
// bits gets exactly those colours. An empty bitmap gives an empty palette. `refinements`:
// the most k-means passes (they stop when no entry moves).
Palette AdaptivePalette(const Bitmap& bitmap, int colors = 256, int refinements = kAdaptiveRefinements);

// Floyd-Steinberg as the adaptive frames are dithered: serpentine, the first row left to
// right; each pixel's colour with the errors it received (clamped to 0..255) goes to the
// entry nearest(red, green, blue) of the palette, and its error passes on in four shares, 7,
// 3, 5 and 1 sixteenths, each truncated toward zero, so that errors of a few units die out
// rather than spread as noise. The source is a 24-bit bitmap; rows(y) is where row y's
// indices go.
template <class Nearest, class Rows>
void DitherAdaptive(const Bitmap& source, const Palette& palette, Nearest&& nearest, Rows&& rows) {
  const int width = source.Width(), height = source.Height();
  std::vector<int> entries;
  for (TColor c : palette) entries.insert(entries.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
  // The errors received by columns -1..width of this row and of the next, three channels each.
  std::vector<int> here(std::size_t(width + 2) * 3, 0), below(here.size(), 0);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = source.ScanLine(y);
    std::uint8_t* out = rows(y);
    const int d = y % 2 ? -1 : 1;
    for (int i = 0; i < width; ++i) {
      const int x = d > 0 ? i : width - 1 - i;
      const std::size_t at = std::size_t(x + 1) * 3, ahead = std::size_t(x + 1 + d) * 3,
                        behind = std::size_t(x + 1 - d) * 3;
      int v[3];
      for (int c = 0; c < 3; ++c) v[c] = std::clamp(in[3 * x + 2 - c] + here[at + std::size_t(c)], 0, 255);
      const int index = nearest(v[0], v[1], v[2]);
      out[x] = std::uint8_t(index);
      for (int c = 0; c < 3; ++c) {
        const int e = v[c] - entries[std::size_t(index) * 3 + std::size_t(c)];
        here[ahead + std::size_t(c)] += e * 7 / 16;
        below[behind + std::size_t(c)] += e * 3 / 16;
        below[at + std::size_t(c)] += e * 5 / 16;
        below[ahead + std::size_t(c)] += e / 16;
      }
    }
    here.swap(below);
    std::fill(below.begin(), below.end(), 0);
  }
}

// The bitmap as an 8-bit bitmap on its AdaptivePalette, dithered by DitherAdaptive with the
// exact nearest entry (TNearestColorLookup). Another dither kind takes the engine's ditherer
// of that kind with the same lookup (dkNearest: every pixel on its nearest entry).
// Palettised bitmaps already fit a frame and come back as copies. An empty bitmap gives an
// empty bitmap.
std::unique_ptr<Bitmap> ReduceAdaptive(const Bitmap& bitmap, int colors = 256, TDitherKind dither = dkFloydSteinberg);

// The bitmap as a frame's 8-bit bitmap in the chosen colours, dithered as asked: the cube,
// the greys and black and white through ReducePicture, adaptive colours through
// ReduceAdaptive.
std::unique_ptr<Bitmap> ReduceFrameColors(const Bitmap& bitmap, TGIFFrameColors colors, TDitherKind dither);

// Refills the frame's pixels and local colour table from the picture (reduced adaptively
// unless it is palettised); its position and its extensions (loop, delay) stay as they were.
void RecolorFrame(TGIFSubImage& frame, const Bitmap& picture);
// RecolorFrame's second half: the frame refilled from the picture's ReduceAdaptive.
void RefillFrame(TGIFSubImage& frame, const Bitmap& reduced);

}  // namespace qx
