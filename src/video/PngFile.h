#pragma once
// Still frames as PNG files (libpng): true colour, 8 bits per channel, no loss.
#include <string>

#include "platform/Bitmap.h"

namespace qx {

// Writes the bitmap (any pixel format) as an RGB PNG file at path, replacing it. Raises
// "Cannot create file <path>" when the file cannot be made, and Exception naming path when
// the writing fails.
void SavePng(const Bitmap& bitmap, const std::string& path);

}  // namespace qx
