/*
 * Paints onto bitmaps a few pixels across and compares the result with pictures written as text. A
 * Canvas is bound to one Bitmap and paints straight into it, so the tests draw through the canvas
 * and then read the bitmap. Fills take the brush colour, lines take the pen colour and start where
 * the last move or line ended. Stretching is checked against hand-drawn pictures and against a
 * plain per-pixel reference on several pixel formats.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/Canvas.h"

namespace qx {
namespace {

// The bitmap as text, one string a row: '#' for the pen/brush colour, '.' for others.
std::vector<std::string> Art(const Bitmap& b, TColor ink = clWhite) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.Height(); ++y) {
    std::string row;
    // Only an exact match with ink gives '#', so a pixel painted in a wrong colour shows up as a
    // missing one.
    for (int x = 0; x < b.Width(); ++x) row += b.Pixel(x, y) == ink ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(CanvasFillRect, LeftAndTopInRightAndBottomOut) {
  struct Case {
    TRect rect;
    std::vector<std::string> picture;
  };
  // Right and Bottom are the first column and row left out: {1, 1, 3, 2} covers columns 1 and 2 of
  // row 1 only.
  const Case cases[] = {
      {{1, 1, 3, 2}, {".....", ".##..", ".....", "....."}},
      {{-5, -5, 2, 1}, {"##...", ".....", ".....", "....."}},  // clipped
      {{3, 2, 100, 100}, {".....", ".....", "...##", "...##"}},
      {{2, 2, 2, 4}, {".....", ".....", ".....", "....."}},  // empty
      {{3, 3, 1, 1}, {".....", ".....", ".....", "....."}},  // inverted
  };
  for (const Case& c : cases) {
    Bitmap b(5, 4);
    Canvas canvas(b);
    canvas.BrushColor = clWhite;
    canvas.FillRect(c.rect);
    EXPECT_EQ(Art(b), c.picture) << c.rect.Left << "," << c.rect.Top << "," << c.rect.Right << "," << c.rect.Bottom;
  }
}

TEST(CanvasFillRect, PalettisedTargetGetsTheNearestEntry) {
  Bitmap b(2, 1, PixelFormat::pf1bit);
  Canvas canvas(b);
  // Each channel is 55 away from white but 200 away from black, so white is the expected entry.
  canvas.BrushColor = RGB(200, 200, 200);
  canvas.FillRect({0, 0, 2, 1});
  EXPECT_EQ(b.Pixel(1, 0), clWhite);
}

TEST(CanvasLineTo, EndPointIsNotPainted) {
  struct Case {
    TPoint from, to;
    std::vector<std::string> picture;
  };
  // The longer axis moves one pixel a step and the other is rounded. From (4,0) to (0,2) y goes 0,
  // 0.5, 1, 1.5 for x = 4, 3, 2, 1; the halves go up to 1 and 2, and (0,2) itself is left out.
  const Case cases[] = {
      {{0, 0}, {4, 0}, {"####.", ".....", ".....", "....."}},
      {{4, 3}, {0, 3}, {".....", ".....", ".....", ".####"}},
      {{1, 0}, {1, 3}, {".#...", ".#...", ".#...", "....."}},
      {{0, 0}, {3, 3}, {"#....", ".#...", "..#..", "....."}},
      {{4, 0}, {0, 2}, {"....#", "..##.", ".#...", "....."}},
      {{2, 2}, {2, 2}, {".....", ".....", ".....", "....."}},  // no length: nothing
      {{-10, 1}, {100, 1}, {".....", "#####", ".....", "....."}},  // from and to outside
      {{2, -100}, {2, 100}, {"..#..", "..#..", "..#..", "..#.."}},
  };
  for (const Case& c : cases) {
    Bitmap b(5, 4);
    Canvas canvas(b);
    canvas.PenColor = clWhite;
    canvas.MoveTo(c.from.X, c.from.Y);
    canvas.LineTo(c.to.X, c.to.Y);
    EXPECT_EQ(Art(b), c.picture) << c.from.X << "," << c.from.Y << " -> " << c.to.X << "," << c.to.Y;
  }
}

TEST(CanvasLineTo, LinesChainFromTheLastEndPoint) {
  // A closed outline: each segment paints its start, the next one the corner it left out.
  Bitmap b(4, 4);
  Canvas canvas(b);
  canvas.PenColor = clWhite;
  canvas.MoveTo(0, 0);
  canvas.LineTo(3, 0);
  canvas.LineTo(3, 3);
  canvas.LineTo(0, 3);
  canvas.LineTo(0, 0);
  EXPECT_EQ(Art(b), (std::vector<std::string>{"####", "#..#", "#..#", "####"}));
}

TEST(CanvasLineTo, FarAwayEndsCostNoMoreThanTheBitmap) {
  // Mesh nodes loaded from a foreign file may lie anywhere.
  Bitmap b(3, 3);
  Canvas canvas(b);
  canvas.PenColor = clWhite;
  // The ends are 4,000,000,000 apart on each axis, more than a 32-bit int holds, and stepping
  // through the whole length would take billions of passes for three visible pixels.
  canvas.MoveTo(-2000000000, -2000000000);
  canvas.LineTo(2000000000, 2000000000);
  EXPECT_EQ(Art(b), (std::vector<std::string>{"#..", ".#.", "..#"}));
  // The full range of int: the bitmap lies halfway along the line, where y is about 1, so row 1 is
  // filled right across.
  canvas.MoveTo(2147483647, 0);
  canvas.LineTo(-2147483647 - 1, 2);
  EXPECT_EQ(Art(b)[1], "###");
}

TEST(CanvasStretchDraw, NearestPixelScaling) {
  Bitmap src(2, 2);
  src.SetPixel(0, 0, clWhite);
  src.SetPixel(1, 1, clWhite);
  Bitmap dst(5, 4);
  Canvas canvas(dst);
  canvas.StretchDraw({0, 0, 4, 4}, src);
  EXPECT_EQ(Art(dst), (std::vector<std::string>{"##...", "##...", "..##.", "..##."}));
  Bitmap small(2, 2);
  // The rectangle is 4 wide and starts at -1, so column 0 reads source column 1 * 2 / 4 = 0 and
  // column 1 reads 2 * 2 / 4 = 1. Clipping must not shift the scale.
  Canvas(small).StretchDraw({-1, -1, 3, 3}, src);  // clipped at the edges
  EXPECT_EQ(Art(small), (std::vector<std::string>{"#.", ".#"}));
}

TEST(CanvasStretchDraw, DrawingABitmapOntoItselfReadsTheOriginal) {
  Bitmap b(4, 1);
  b.SetPixel(0, 0, clWhite);
  Canvas canvas(b);
  canvas.StretchDraw({0, 0, 4, 1}, b);  // shifts nothing: a copy of itself
  EXPECT_EQ(Art(b), (std::vector<std::string>{"#..."}));
  // Column 1 reads original column 0, which is white, and column 2 reads 1 * 4 / 2 = 2, which is
  // not. Column 0 is outside the rectangle and keeps its white.
  canvas.StretchDraw({1, 0, 3, 1}, b);  // the original squeezed into columns 1-2
  EXPECT_EQ(Art(b), (std::vector<std::string>{"##.."}));
}

// The straightforward form: every target pixel set from its nearest source pixel.
void StretchDrawPixelByPixel(Bitmap& target, const TRect& rect, const Bitmap& source) {
  // Taken from the unclipped rectangle: for -4 to 9 and a source 7 wide, w is 13 and target column
  // 0 reads column 4 * 7 / 13 = 2. When w or h is 0 the loops make no pass that divides by it.
  const std::int64_t w = std::int64_t(rect.Right) - rect.Left, h = std::int64_t(rect.Bottom) - rect.Top;
  for (int ty = std::max(rect.Top, 0); ty < std::min(rect.Bottom, target.Height()); ++ty)
    for (int tx = std::max(rect.Left, 0); tx < std::min(rect.Right, target.Width()); ++tx)
      target.SetPixel(tx, ty,
                      source.Pixel(int((tx - rect.Left) * source.Width() / w), int((ty - rect.Top) * source.Height() / h)));
}

TEST(CanvasStretchDraw, EqualsPixelByPixelOnEveryTargetFormat) {
  // The fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const Bitmap source = [&] {
    Bitmap b(7, 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) b.SetPixel(x, y, TColor(rng() & 0xFFFFFF));
    return b;
  }();
  const TRect rects[] = {{0, 0, 7, 5}, {0, 0, 20, 3}, {-4, -2, 9, 30}, {3, 1, 5, 2}, {-10, -10, 40, 40}, {2, 2, 2, 9}};
  for (PixelFormat pf : {PixelFormat::pf24bit, PixelFormat::pf32bit, PixelFormat::pf8bit, PixelFormat::pf4bit}) {
    for (const TRect& r : rects) {
      SCOPED_TRACE(testing::Message() << int(pf) << " " << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom);
      Bitmap expected(11, 9, pf), drawn(11, 9, pf);
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x) {
          // Both bitmaps get the same noise first, so a stretch that paints outside its rectangle,
          // or anything at all for the empty one, is noticed.
          const TColor c = TColor(rng() & 0xFFFFFF);
          expected.SetPixel(x, y, c);
          drawn.SetPixel(x, y, c);
        }
      StretchDrawPixelByPixel(expected, r, source);
      Canvas(drawn).StretchDraw(r, source);
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x) ASSERT_EQ(drawn.Pixel(x, y), expected.Pixel(x, y)) << x << "," << y;
    }
  }
}

TEST(CanvasDraw, GraphicAtItsNaturalSize) {
  Bitmap src(2, 1);
  src.SetPixel(1, 0, clWhite);
  Bitmap dst(4, 2);
  Canvas(dst).Draw(1, 1, src);
  EXPECT_EQ(Art(dst), (std::vector<std::string>{"....", "..#."}));
}

}  // namespace
}  // namespace qx
