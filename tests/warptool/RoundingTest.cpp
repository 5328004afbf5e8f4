// Where holding every real of the drag as a 48-bit real gives another picture than plain
// double arithmetic would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "WarpTestSupport.h"
#include "warptool/WarpPixels.h"

namespace qx {
namespace {

using namespace warptest;

// The drag computed with doubles throughout, nothing rounded to 48 bits: the comparison.
void DoubleWarpPixels(Picture& image, TPoint S, TPoint E) {
  const Picture before = image;
  const Bitmap& from = *before.AsBitmap();
  Bitmap& to = *image.AsBitmap();
  const int W = to.Width(), H = to.Height();
  const double dx = S.X - E.X, dy = S.Y - E.Y;
  const int d = int(std::nearbyint(2 * std::sqrt(dx * dx + dy * dy)));
  if (d <= 0) return;
  struct Quadrant {
    TRect r;
    int fromS;
  } quadrants[] = {{{E.X - d, E.Y - d, E.X, E.Y}, 3},
                   {{E.X, E.Y - d, E.X + d, E.Y}, 2},
                   {{E.X - d, E.Y, E.X, E.Y + d}, 1},
                   {{E.X, E.Y, E.X + d, E.Y + d}, 0}};
  for (auto& q : quadrants) {
    TRect R = q.r;
    ClipRect(R, W, H);
    TPoint p[4] = {{R.Left, R.Top}, {R.Right, R.Top}, {R.Left, R.Bottom}, {R.Right, R.Bottom}};
    p[q.fromS] = S;
    const int w = R.Right - R.Left, h = R.Bottom - R.Top;
    if (w <= 0 || h <= 0) continue;
    const double u = 1.0 / w, v = 1.0 / h;
    for (int c = 0; c < w; ++c) {
      const double t = u * c;
      const double Tx = t * (p[1].X - p[0].X) + p[0].X, Ty = t * (p[1].Y - p[0].Y) + p[0].Y;
      const double Bx = t * (p[3].X - p[2].X) + p[2].X, By = t * (p[3].Y - p[2].Y) + p[2].Y;
      double sx = Tx, sy = Ty;
      const double kx = (Bx - Tx) * v, ky = (By - Ty) * v;
      for (int r = 0; r < h; ++r) {
        if (sx < 0) sx = 0;
        if (sx >= W) sx = W - 1;
        if (sy < 0) sy = 0;
        if (sy >= H) sy = H - 1;
        const int px = std::min(int(std::nearbyint(sx)), W - 1);
        const int py = std::min(int(std::nearbyint(sy)), H - 1);
        to.SetPixel(R.Left + c, R.Top + r, from.Pixel(px, py));
        sx += kx;
        sy += ky;
      }
    }
  }
}

TEST(FortyEightBitRounding, DragsWhereItMakesADifference) {
  // Found by the search below and checked against an exact rational model of both roundings.
  struct Case {
    int W, H;
    TPoint S, E;
    TPoint pixel;
    TPoint fortyEightBit;  // where the pixel is read from
    TPoint plainDouble;    // where doubles would read it from
  } cases[] = {
      {120, 90, {15, 22}, {101, 36}, {101, 9}, {80, 6}, {80, 5}},
      {120, 90, {15, 22}, {101, 36}, {110, 18}, {88, 15}, {89, 14}},
      {120, 90, {43, 87}, {67, 89}, {35, 44}, {34, 44}, {35, 44}},
      {120, 90, {43, 87}, {67, 89}, {99, 44}, {99, 44}, {98, 44}},
      {120, 90, {43, 87}, {67, 89}, {67, 53}, {61, 52}, {61, 53}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pixel " << c.pixel.X << "," << c.pixel.Y);
    const Picture original = Coded(c.W, c.H);
    Picture exact = original, plain = original, previous;
    WarpPixels(exact, previous, c.S, c.E);
    DoubleWarpPixels(plain, c.S, c.E);
    EXPECT_EQ(SourceOf(exact, c.pixel.X, c.pixel.Y), c.fortyEightBit);
    EXPECT_EQ(SourceOf(plain, c.pixel.X, c.pixel.Y), c.plainDouble);
  }
}

// Prints drags on a coded picture whose 48-bit and double results differ, with the pixels
// and the positions each reads: how the table below was found.
TEST(FortyEightBitRounding, DISABLED_Search) {
  std::mt19937 random(7);
  const int W = 120, H = 90;
  const Picture original = Coded(W, H);
  int found = 0;
  for (int k = 0; k < 20000 && found < 40; ++k) {
    const TPoint S{int(random() % W), int(random() % H)};
    const TPoint E{int(random() % (W + 40)) - 20, int(random() % (H + 40)) - 20};
    Picture exact = original, plain = original, previous;
    WarpPixels(exact, previous, S, E);
    DoubleWarpPixels(plain, S, E);
    for (TPoint p : Changed(exact, plain)) {
      const TPoint a = SourceOf(exact, p.X, p.Y), b = SourceOf(plain, p.X, p.Y);
      std::printf("{%d, %d, {%d, %d}, {%d, %d}, {%d, %d}, {%d, %d}, {%d, %d}},\n", W, H, S.X, S.Y,
                  E.X, E.Y, p.X, p.Y, a.X, a.Y, b.X, b.Y);
      ++found;
    }
  }
}

}  // namespace
}  // namespace qx
