#pragma once
#include "platform/Bitmap.h"
#include "platform/Stream.h"

namespace qx {

// Reads a BMP file from the stream's position; the bitmap keeps the file's pixel format.
// Anything damaged or unsupported raises EInvalidGraphic "Bitmap image is not valid".
Bitmap ReadBmp(Stream& stream);
// Writes the bitmap as a BMP file in its own pixel format.
void WriteBmp(const Bitmap& bitmap, Stream& stream);

}  // namespace qx
