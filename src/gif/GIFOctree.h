#pragma once
// Octree colour quantization.
#include "platform/Bitmap.h"

namespace qx {

// Octree quantization of the bitmap to at most `colors` colours.
Palette QuantizePalette(const Bitmap& bitmap, int colors, int colorBits = 8);

}  // namespace qx
