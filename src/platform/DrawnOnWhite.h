#pragma once
// Pixels for a graphic that has none of its own (an icon, a metafile, an animation).
#include <memory>

#include "platform/Bitmap.h"
#include "platform/Graphic.h"

namespace qx {

// A 24-bit bitmap of the graphic's size, white, with the graphic drawn over it.
std::unique_ptr<Bitmap> DrawnOnWhite(const TGraphic& graphic);

}  // namespace qx
