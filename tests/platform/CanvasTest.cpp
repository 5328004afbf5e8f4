#include <gtest/gtest.h>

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
  canvas.BrushColor = RGB(200, 200, 200);
  canvas.FillRect({0, 0, 2, 1});
  EXPECT_EQ(b.Pixel(1, 0), clWhite);
}

TEST(CanvasLineTo, EndPointIsNotPainted) {
  struct Case {
    TPoint from, to;
    std::vector<std::string> picture;
  };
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
  canvas.MoveTo(-2000000000, -2000000000);
  canvas.LineTo(2000000000, 2000000000);
  EXPECT_EQ(Art(b), (std::vector<std::string>{"#..", ".#.", "..#"}));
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
  Canvas(small).StretchDraw({-1, -1, 3, 3}, src);  // clipped at the edges
  EXPECT_EQ(Art(small), (std::vector<std::string>{"#.", ".#"}));
}

TEST(CanvasStretchDraw, DrawingABitmapOntoItselfReadsTheOriginal) {
  Bitmap b(4, 1);
  b.SetPixel(0, 0, clWhite);
  Canvas canvas(b);
  canvas.StretchDraw({0, 0, 4, 1}, b);  // shifts nothing: a copy of itself
  EXPECT_EQ(Art(b), (std::vector<std::string>{"#..."}));
  canvas.StretchDraw({1, 0, 3, 1}, b);  // the original squeezed into columns 1-2
  EXPECT_EQ(Art(b), (std::vector<std::string>{"##.."}));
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
