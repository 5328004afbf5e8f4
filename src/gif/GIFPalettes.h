#pragma once
// The fixed palettes of the reduction's palette modes.
#include "platform/Bitmap.h"

namespace qx {

// The 216-colour cube: entry 36r + 6g + b = (51r, 51g, 51b).
const Palette& NetscapePalette();
// Per channel level of the cube: (value + 3) div 51.
inline int NetscapeLevel(int value) { return (value + 3) / 51; }
// The palettes of the other modes (our choices where the system's are not fixed).
Palette Stock20Palette();
Palette HalftonePalette();
Palette WindowsGrayPalette();
Palette MonochromePalette();
Palette Gray256Palette();

}  // namespace qx
