#pragma once
// The warping tool's drag: the content under the start point S is carried to the end
// point E, and the square of half-side d (twice the drag's length) centred on E stretches
// along with it, each of its four quadrants resampled bilinearly from a snapshot.
#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/Graphic.h"
#include "platform/Picture.h"

namespace qx {

// d = 2 x sqrt(dx^2 + dy^2) rounded, halves to even, the root and the product in extended
// precision. The sum of squares is taken exactly (it is a 32-bit sum for every drag a window
// can make).
std::int64_t DragLength(TPoint S, TPoint E);

// Clips R in place, in this order: left < 0 -> 0; top < 0 -> 0; right >= Width ->
// Width - 1; bottom >= Height -> Height - 1. Nothing else: left may end up past right.
// Right and bottom lie outside the rectangle, so the last column and row are never inside.
void ClipRect(TRect& R, int Width, int Height);

// Resamples rectangle R of image (right and bottom outside) from the quadrilateral of
// previous whose corners TL, TR, BL, BR the rectangle's corners map to; writes nothing when
// R is empty. Column by column: the top and bottom points interpolated at t = c / w, then
// down the rows a running position advanced by a constant step, clamped to the picture
// (the clamped value carries on), every real held as a 48-bit real. The position read is
// rounded halves to even and kept on the picture. previous must have image's size.
void WarpRegion(Bitmap& image, const Bitmap& previous, const TRect& R, TPoint TL, TPoint TR,
                TPoint BL, TPoint BR);

// Applies the drag from S to E to image: previous becomes a copy of image (for every drag,
// a click too), then, when d > 0, the four quadrants of the square of side 2d centred on E
// are clipped to the picture and warped in order (top-left, top-right, bottom-left,
// bottom-right), the corner of each that lies at E taking its colour from S. Any S and E
// are accepted. A picture that is not a bitmap raises "Can only modify an image if it
// contains a bitmap" when the first pixel would be read, and is left unchanged. A large
// drag on a picture of 8 bits a pixel or more is warped by columns on Processors() threads
// (`workers` threads with the second form), every byte as in the order above.
void WarpPixels(Picture& image, Picture& previous, TPoint S, TPoint E);
void WarpPixels(Picture& image, Picture& previous, TPoint S, TPoint E, int workers);

}  // namespace qx
