#pragma once
// Still frames as PNG files (libpng): true colour, 8 bits per channel, no loss.
#include "platform/Bitmap.h"

namespace qx {

class Stream;

// Writes the bitmap (any pixel format) as a whole RGB PNG file onto out. Raises "Cannot
// write a PNG file: <libpng's reason>" when the picture cannot be encoded (an empty one
// among them), and the stream's own error when writing fails.
void WritePng(const Bitmap& bitmap, Stream& out);

}  // namespace qx
