#pragma once
// Colour reduction of true-colour bitmaps to 8-bit frames by palette mode and dither kind.
#include <memory>

#include "gif/GIFEngine.h"
#include "platform/Bitmap.h"

namespace qx {

// A new bitmap holding bitmap reduced as the palette mode and dither kind say; palette is
// used only by pmGivenPalette. An unknown mode or kind, or a lookup without colours, gives
// an empty bitmap.
std::unique_ptr<Bitmap> ReducePicture(const Bitmap& bitmap, TGIFPaletteMode mode, TDitherKind dither,
                                      int quantizeBits, const Palette* palette = nullptr);

}  // namespace qx
