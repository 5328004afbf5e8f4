#pragma once
// Small animations for the export and cyclic tests, built with the calls the morph makes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Bitmap.h"

namespace qx::testing {

// Cube entry of pixel (x, y) in frame `frame`: every frame a different picture.
int CubeIndexAt(int frame, int x, int y);
// The 216-colour cube: entry 36r + 6g + b = (51r, 51g, 51b).
TColor CubeColor(int index);

// A morph-like animation: n true-colour pictures of w x h drawn in cube colours, each
// added as a frame (its own colour table) with a control extension of delay 30, and the
// loop extension (count 0) before it on frame 0.
std::unique_ptr<TGIFImage> MorphLike(int n, int w, int h);

// A frame with the given bounds and pixels (all index `fill`), no colour table of its own
// and, when delay >= 0, one control extension with that delay.
TGIFSubImage* AddIndexedFrame(TGIFImage& gif, int w, int h, std::uint8_t fill, int delay);

// A frame's picture, for telling frames apart: descriptor, pixels and colour table.
struct FrameSignature {
  TImageDescriptor descriptor;
  std::vector<std::uint8_t> pixels;
  std::vector<TGIFColor> colours;
  friend bool operator==(const FrameSignature&, const FrameSignature&) = default;
};
FrameSignature Signature(const TGIFSubImage& frame);

// The control extension delays and loop extensions of a frame, in list order, as text:
// "gce:30", "loop:0", "other".
std::vector<std::string> ExtensionSummary(const TGIFSubImage& frame);

}  // namespace qx::testing
