#pragma once
// Cross-dissolve: the pixel-by-pixel weighted mean of two pictures.
#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/Picture.h"

namespace qx {

// target pixel (x, y) = dissolveColor(first (x, y), second (x, y), w) for x < W, y < H,
// W x H being the first picture's size; rows are read and written whole. As with the
// platform's per-pixel access, a pixel outside the second picture reads as clInvalid and a
// write outside the target is ignored; an empty target picture first becomes a blank
// 24-bit bitmap of W x H. Non-bitmaps raise "Can only modify an image if it contains a
// bitmap". Any of the three may be the same picture.
void crossDissolve(Picture& first, Picture& second, Picture& target, float w);
void crossDissolve(const Bitmap& first, const Bitmap& second, Bitmap& target, float w);

// Per channel (red bits 0-7, green 8-15, blue = c >> 16): Round(c1*w + (1-w)*c2) in extended
// precision, halves to even; recombined as red + green*256 + blue*65536 in 32-bit arithmetic
// without clamping or masking.
TColor dissolveColor(TColor c1, TColor c2, float w);

}  // namespace qx
