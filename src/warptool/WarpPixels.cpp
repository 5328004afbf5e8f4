#include "warptool/WarpPixels.h"

#include <math.h>

#include <algorithm>
#include <limits>

#include "platform/Numerics.h"

namespace qx {

namespace {

// A rectangle side computed in 64 bits, held in 32: a value past either end clips to the
// same edge as the exact one would.
int Saturate(std::int64_t v) {
  return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// t x (b - a) + a in extended precision, the difference taken exactly.
Extended Along(Real48 t, int a, int b) {
  return Extended(t) * Extended(std::int64_t(b) - a) + Extended(a);
}

}  // namespace

std::int64_t DragLength(TPoint S, TPoint E) {
  const Extended dx = Extended(std::int64_t(S.X) - E.X);
  const Extended dy = Extended(std::int64_t(S.Y) - E.Y);
  // Each square is exact in 64 bits; the sum rounds once, as converting the exact sum would.
  return RoundEven(2 * ::sqrtl(dx * dx + dy * dy));
}

void ClipRect(TRect& R, int Width, int Height) {
  if (R.Left < 0) R.Left = 0;
  if (R.Top < 0) R.Top = 0;
  if (R.Right >= Width) R.Right = Width - 1;
  if (R.Bottom >= Height) R.Bottom = Height - 1;
}

void WarpRegion(Bitmap& image, const Bitmap& previous, const TRect& R, TPoint TL, TPoint TR,
                TPoint BL, TPoint BR) {
  const std::int64_t w = std::int64_t(R.Right) - R.Left;
  const std::int64_t h = std::int64_t(R.Bottom) - R.Top;
  if (w <= 0 || h <= 0) return;
  const int W = image.Width();
  const int H = image.Height();
  const Real48 u = Extended(1) / w;
  const Real48 v = Extended(1) / h;
  for (std::int64_t c = 0; c < w; ++c) {
    const int x = int(R.Left + c);
    const Real48 t = Extended(u) * c;
    const Real48 Tx = Along(t, TL.X, TR.X);
    const Real48 Ty = Along(t, TL.Y, TR.Y);
    const Real48 Bx = Along(t, BL.X, BR.X);
    const Real48 By = Along(t, BL.Y, BR.Y);
    Real48 sx = Tx;
    Real48 sy = Ty;
    const Real48 kx = (Extended(Bx) - Extended(Tx)) * Extended(v);
    const Real48 ky = (Extended(By) - Extended(Ty)) * Extended(v);
    for (std::int64_t r = 0; r < h; ++r) {
      if (sx < 0) sx = 0;
      if (sx >= W) sx = W - 1;
      if (sy < 0) sy = 0;
      if (sy >= H) sy = H - 1;
      // A position in [W - 0.5, W) rounds to W: read the last column then (rows alike).
      const int px = int(std::min<std::int64_t>(RoundEven(sx), W - 1));
      const int py = int(std::min<std::int64_t>(RoundEven(sy), H - 1));
      image.SetPixel(x, int(R.Top + r), previous.Pixel(px, py));
      sx = Extended(sx) + Extended(kx);
      sy = Extended(sy) + Extended(ky);
    }
  }
}

void WarpPixels(Picture& image, Picture& previous, TPoint S, TPoint E) {
  const std::int64_t d = DragLength(S, E);
  previous.Assign(image);
  if (d <= 0) return;
  const int W = image.Width();
  const int H = image.Height();
  const std::int64_t ex = E.X, ey = E.Y;
  enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };
  struct Quadrant {
    std::int64_t left, top, right, bottom;
    Corner fromS;
  };
  const Quadrant quadrants[] = {
      {ex - d, ey - d, ex, ey, BottomRight},
      {ex, ey - d, ex + d, ey, BottomLeft},
      {ex - d, ey, ex, ey + d, TopRight},
      {ex, ey, ex + d, ey + d, TopLeft},
  };
  for (const Quadrant& q : quadrants) {
    TRect R{Saturate(q.left), Saturate(q.top), Saturate(q.right), Saturate(q.bottom)};
    ClipRect(R, W, H);
    if (R.Right - R.Left <= 0 || R.Bottom - R.Top <= 0) continue;
    TPoint corners[4] = {{R.Left, R.Top}, {R.Right, R.Top}, {R.Left, R.Bottom}, {R.Right, R.Bottom}};
    corners[q.fromS] = S;
    // The first pixel read fails on a picture that is not a bitmap, before any write.
    const Bitmap& from = previous.CanvasBitmap();
    Bitmap& to = image.CanvasBitmap();
    WarpRegion(to, from, R, corners[TopLeft], corners[TopRight], corners[BottomLeft], corners[BottomRight]);
  }
}

}  // namespace qx
