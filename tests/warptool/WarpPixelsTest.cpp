// The warping tool's drag on pictures whose pixels name their own positions.
#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "WarpTestSupport.h"
#include "platform/Exceptions.h"
#include "warptool/WarpPixels.h"

namespace qx {
namespace {

using namespace warptest;

bool Inside(TPoint p, const TRect& r) { return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom; }

TEST(DragLength, TwiceTheDistanceRoundedHalvesToEven) {
  struct Case {
    TPoint S, E;
    std::int64_t d;
  } cases[] = {
      {{10, 10}, {20, 10}, 20},
      {{10, 10}, {11, 10}, 2},
      {{5, 5}, {5, 5}, 0},
      {{0, 0}, {1, 1}, 3},   // 2.83
      {{0, 0}, {1, 2}, 4},   // 4.47
      {{7, 9}, {4, 5}, 10},
      {{0, 0}, {40000, 40000}, 113137},  // a sum of squares past 32 bits is taken whole
      {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, 12148001997LL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DragLength(c.S, c.E), c.d) << c.S.X << "," << c.S.Y << " -> " << c.E.X << "," << c.E.Y;
    EXPECT_EQ(DragLength(c.E, c.S), c.d);
  }
}

TEST(ClipRect, EachSideInOrderAgainstTheLastColumnAndRow) {
  struct Case {
    TRect in, out;
  } cases[] = {
      // The quadrants of a drag to (20, 10) with d = 20 on 41 x 31.
      {{0, -10, 20, 10}, {0, 0, 20, 10}},
      {{20, -10, 40, 10}, {20, 0, 40, 10}},
      {{0, 10, 20, 30}, {0, 10, 20, 30}},
      {{20, 10, 40, 30}, {20, 10, 40, 30}},
      {{-5, -7, 41, 31}, {0, 0, 40, 30}},
      {{45, 33, 60, 50}, {45, 33, 40, 30}},  // left past right, top past bottom: left alone
      {{-9, -9, -3, -2}, {0, 0, -3, -2}},
  };
  for (const auto& c : cases) {
    TRect r = c.in;
    ClipRect(r, 41, 31);
    EXPECT_EQ(r.Left, c.out.Left);
    EXPECT_EQ(r.Top, c.out.Top);
    EXPECT_EQ(r.Right, c.out.Right);
    EXPECT_EQ(r.Bottom, c.out.Bottom);
  }
}

TEST(WarpPixels, WorkedExampleOnFortyOneByThirtyOne) {
  const Picture original = Coded(41, 31);
  Picture image = original, previous;
  WarpPixels(image, previous, {10, 10}, {20, 10});
  EXPECT_EQ(SourceOf(image, 20, 10), (TPoint{10, 10}));
  EXPECT_EQ(SourceOf(image, 30, 10), (TPoint{25, 10}));
  EXPECT_EQ(SourceOf(image, 20, 20), (TPoint{15, 20}));
  // Every pixel of the four clipped quadrants is resampled, nothing else.
  const TRect all{0, 0, 40, 30};
  for (TPoint p : Changed(image, original)) EXPECT_TRUE(Inside(p, all)) << p.X << "," << p.Y;
  for (int y = 0; y < 31; ++y) EXPECT_EQ(SourceOf(image, 40, y), (TPoint{40, y}));
  for (int x = 0; x < 41; ++x) EXPECT_EQ(SourceOf(image, x, 30), (TPoint{x, 30}));
  // The quadrants' far edges keep their place; the displacement grows towards (20, 10).
  EXPECT_EQ(SourceOf(image, 0, 0), (TPoint{0, 0}));
  EXPECT_EQ(SourceOf(image, 39, 29), (TPoint{39, 29}));
  EXPECT_EQ(SourceOf(image, 0, 10), (TPoint{0, 10}));
  EXPECT_EQ(SourceOf(image, 20, 0), (TPoint{20, 0}));
  // The snapshot is the picture before the drag.
  EXPECT_TRUE(*previous.AsBitmap() == *original.AsBitmap());
}

TEST(WarpPixels, AClickChangesNothingButTakesTheSnapshot) {
  const Picture original = Coded(12, 9);
  Picture image = original, previous = Coded(3, 3);
  WarpPixels(image, previous, {4, 4}, {4, 4});
  EXPECT_TRUE(*image.AsBitmap() == *original.AsBitmap());
  EXPECT_TRUE(*previous.AsBitmap() == *original.AsBitmap());
}

TEST(WarpPixels, SuccessiveDragsBuildOnEachOther) {
  Picture image = Coded(30, 20), previous;
  WarpPixels(image, previous, {10, 10}, {14, 10});
  const Picture afterFirst = image;
  WarpPixels(image, previous, {14, 10}, {14, 6});
  EXPECT_TRUE(*previous.AsBitmap() == *afterFirst.AsBitmap());
  EXPECT_EQ(SourceOf(image, 14, 6), SourceOf(afterFirst, 14, 10));
  EXPECT_EQ(SourceOf(image, 14, 6), (TPoint{10, 10}));
}

TEST(WarpPixels, OnePixelDragTouchesOnlyTheFourByFourSquare) {
  const Picture original = Coded(41, 31);
  Picture image = original, previous;
  WarpPixels(image, previous, {10, 10}, {11, 10});
  const TRect square{9, 8, 13, 12};  // (E.X - 2, E.Y - 2) to (E.X + 1, E.Y + 1)
  const auto changed = Changed(image, original);
  EXPECT_FALSE(changed.empty());
  for (TPoint p : changed) EXPECT_TRUE(Inside(p, square)) << p.X << "," << p.Y;
  EXPECT_EQ(SourceOf(image, 11, 10), (TPoint{10, 10}));
}

TEST(WarpPixels, ReleasesAtTheBordersAndOutsideWriteOnlyTheClippedSquare) {
  const int W = 41, H = 31;
  const Picture original = Coded(W, H);
  const TPoint S{20, 15};
  const TPoint releases[] = {{0, 15},  {20, 0},     {W - 1, 15},  {20, H - 1}, {0, 0},
                             {W - 1, H - 1}, {-1, 15}, {20, -1}, {W, 15},     {20, H},
                             {-300, -200},   {500, 15}, {20, 400}, {INT_MIN, INT_MAX},
                             {INT_MAX, INT_MIN}};
  for (TPoint E : releases) {
    SCOPED_TRACE(::testing::Message() << "release at " << E.X << "," << E.Y);
    Picture image = original, previous;
    EXPECT_EQ(MessageOf([&] { WarpPixels(image, previous, S, E); }), "(no error)");
    const std::int64_t d = DragLength(S, E);
    auto clip = [](std::int64_t v, int hi) { return int(std::clamp<std::int64_t>(v, 0, hi)); };
    const TRect square{clip(E.X - d, W - 1), clip(E.Y - d, H - 1), clip(E.X + d, W - 1), clip(E.Y + d, H - 1)};
    for (TPoint p : Changed(image, original)) EXPECT_TRUE(Inside(p, square)) << p.X << "," << p.Y;
    for (int y = 0; y < H; ++y) EXPECT_EQ(SourceOf(image, W - 1, y), (TPoint{W - 1, y}));
    for (int x = 0; x < W; ++x) EXPECT_EQ(SourceOf(image, x, H - 1), (TPoint{x, H - 1}));
    if (E.X >= 0 && E.X < W - 1 && E.Y >= 0 && E.Y < H - 1) {
      EXPECT_EQ(SourceOf(image, E.X, E.Y), S);
    }
  }
}

TEST(WarpPixels, ReleasesOnTheLastColumnOrRowWarpTheQuadrantsThatRemain) {
  const int W = 41, H = 31;
  const Picture original = Coded(W, H);
  struct Case {
    TPoint E;
    TPoint changedPixel;  // a pixel of a remaining quadrant, moved
  } cases[] = {
      {{W - 1, 15}, {W - 2, 14}},
      {{20, H - 1}, {19, H - 2}},
      {{0, 15}, {0, 14}},
      {{20, 0}, {19, 0}},
  };
  for (const auto& c : cases) {
    Picture image = original, previous;
    WarpPixels(image, previous, {15, 10}, c.E);
    EXPECT_NE(SourceOf(image, c.changedPixel.X, c.changedPixel.Y), c.changedPixel)
        << c.E.X << "," << c.E.Y;
  }
}

TEST(WarpPixels, TwoPicturesDoNotTouchEachOther) {
  const Picture first0 = Coded(41, 31), second0 = Coded(23, 50);
  Picture first = first0, second = second0, firstPrevious, secondPrevious;
  WarpPixels(first, firstPrevious, {10, 10}, {20, 10});
  EXPECT_TRUE(*second.AsBitmap() == *second0.AsBitmap());
  EXPECT_TRUE(secondPrevious.Empty());
  const Picture firstAfter = first;
  WarpPixels(second, secondPrevious, {5, 40}, {12, 30});
  EXPECT_FALSE(Changed(second, second0).empty());
  EXPECT_TRUE(*first.AsBitmap() == *firstAfter.AsBitmap());
  EXPECT_TRUE(*firstPrevious.AsBitmap() == *first0.AsBitmap());
}

TEST(WarpPixels, EveryPixelFormatKeepsItsFormatAndPalette) {
  const PixelFormat formats[] = {PixelFormat::pf1bit,  PixelFormat::pf4bit,  PixelFormat::pf8bit,
                                 PixelFormat::pf15bit, PixelFormat::pf16bit, PixelFormat::pf24bit,
                                 PixelFormat::pf32bit};
  const Picture coded = Coded(41, 31);
  for (PixelFormat pf : formats) {
    SCOPED_TRACE(int(pf));
    Bitmap b = *coded.AsBitmap();
    b.SetPixelFormat(pf);
    Picture original;
    original.SetGraphic(b.Clone());
    Picture image = original, previous;
    WarpPixels(image, previous, {10, 10}, {20, 10});
    const Bitmap& before = *original.AsBitmap();
    const Bitmap& after = *image.AsBitmap();
    EXPECT_EQ(after.GetPixelFormat(), pf);
    EXPECT_EQ(after.GetPalette(), before.GetPalette());
    EXPECT_EQ(after.Pixel(20, 10), before.Pixel(10, 10));
    EXPECT_EQ(after.Pixel(30, 10), before.Pixel(25, 10));
    EXPECT_EQ(after.Pixel(20, 20), before.Pixel(15, 20));
    for (int y = 0; y < 31; ++y) EXPECT_EQ(after.Pixel(40, y), before.Pixel(40, y));
  }
}

// A drag large enough to be split by columns over several threads writes every byte as on
// one thread, in every format (those of fewer than 8 bits a pixel stay on one thread), with
// the drag's square reaching past the picture's edges and the start inside it.
TEST(WarpPixels, ALargeDragOnSeveralThreadsWritesTheBytesOfOne) {
  struct Case {
    PixelFormat pf;
    std::vector<int> workers;
  };
  const Case cases[] = {
      {PixelFormat::pf24bit, {2, 8}}, {PixelFormat::pf32bit, {3}}, {PixelFormat::pf16bit, {3}},
      {PixelFormat::pf8bit, {3}},        {PixelFormat::pf4bit, {3}},
  };
  const Picture coded = Coded(400, 300);
  for (const Case& c : cases) {
    Bitmap b = *coded.AsBitmap();
    b.SetPixelFormat(c.pf);
    Picture original;
    original.SetGraphic(b.Clone());
    for (const auto& [S, E] : {std::pair<TPoint, TPoint>{{260, 190}, {200, 150}}, {{230, 120}, {330, 70}}}) {
      Picture one = original, onePrevious;
      WarpPixels(one, onePrevious, S, E, 1);
      ASSERT_FALSE(Changed(one, original).empty());
      for (int workers : c.workers) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.pf) << ", " << workers << " workers, to " << E.X);
        Picture many = original, manyPrevious;
        WarpPixels(many, manyPrevious, S, E, workers);
        EXPECT_TRUE(*many.AsBitmap() == *one.AsBitmap());
        EXPECT_TRUE(*manyPrevious.AsBitmap() == *original.AsBitmap());
      }
    }
  }
}

// A graphic without pixels of its own, as an icon or a metafile is.
class Drawing : public TGraphic {
 public:
  int Width() const override { return 40; }
  int Height() const override { return 30; }
  void Draw(Canvas&, const TRect&) const override {}
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<Drawing>(*this); }
  void SaveToStream(Stream&) const override {}
  void LoadFromStream(Stream&) override {}
};

TEST(WarpPixels, APictureWithoutPixelsFailsAtTheFirstPixelUnchanged) {
  Picture image, previous;
  image.SetGraphic(std::make_unique<Drawing>());
  const TGraphic* held = image.Graphic();
  EXPECT_EQ(MessageOf([&] { WarpPixels(image, previous, {10, 10}, {20, 10}); }),
            "Can only modify an image if it contains a bitmap");
  EXPECT_THROW(WarpPixels(image, previous, {10, 10}, {20, 10}), EInvalidGraphicOperation);
  EXPECT_EQ(image.Graphic(), held);
  // No pixel is reached by a click, nor by a drag whose quadrants all lie off the picture.
  EXPECT_EQ(MessageOf([&] { WarpPixels(image, previous, {10, 10}, {10, 10}); }), "(no error)");
  EXPECT_EQ(MessageOf([&] { WarpPixels(image, previous, {500, 500}, {501, 500}); }), "(no error)");
}

TEST(WarpRegion, ARegionMappedOntoItsOwnCornersCopiesItself) {
  const Picture original = Coded(64, 48);
  const TRect regions[] = {{0, 0, 63, 47}, {3, 2, 10, 5}, {5, 5, 6, 6}, {0, 0, 49, 3}, {7, 0, 8, 47}};
  for (const TRect& R : regions) {
    Picture image = original;
    WarpRegion(*image.AsBitmap(), *original.AsBitmap(), R, {R.Left, R.Top}, {R.Right, R.Top},
               {R.Left, R.Bottom}, {R.Right, R.Bottom});
    EXPECT_TRUE(Changed(image, original).empty()) << R.Left << "," << R.Top << "," << R.Right << "," << R.Bottom;
  }
}

TEST(WarpRegion, AnEmptyRegionWritesNothing) {
  const Picture original = Coded(20, 20);
  const TRect regions[] = {{5, 5, 5, 9}, {5, 5, 9, 5}, {9, 5, 5, 9}, {0, 0, -3, -2}};
  for (const TRect& R : regions) {
    Picture image = original;
    WarpRegion(*image.AsBitmap(), *original.AsBitmap(), R, {0, 0}, {19, 0}, {0, 19}, {19, 19});
    EXPECT_TRUE(Changed(image, original).empty());
  }
}

TEST(WarpRegion, PositionsRoundHalvesToEven) {
  // One row, two columns: column 1 reads at t = 0.5 between TL and TR.
  const Picture original = Coded(10, 10);
  struct Case {
    int from, to;  // TL.X and TR.X
    int read;      // the column read for 0.5 between them
  } cases[] = {{2, 3, 2}, {3, 4, 4}, {0, 1, 0}, {1, 2, 2}, {6, 9, 8}};
  for (const auto& c : cases) {
    Picture image = original;
    WarpRegion(*image.AsBitmap(), *original.AsBitmap(), {0, 0, 2, 1}, {c.from, 4}, {c.to, 4},
               {c.from, 5}, {c.to, 5});
    EXPECT_EQ(SourceOf(image, 1, 0), (TPoint{c.read, 4})) << c.from << "," << c.to;
  }
}

TEST(WarpRegion, TheClampedPositionCarriesOnFromTheBorder) {
  // One column from (3, -4) down to (3, 2): the rows step by 1 from -4, clamped to 0 at the
  // first row and going on from there: 0, 1, 2, ... (recomputing from the row would give
  // 0, 0, 0, 0, 0, 1).
  const Picture original = Coded(10, 10);
  Picture image = original;
  WarpRegion(*image.AsBitmap(), *original.AsBitmap(), {0, 0, 1, 6}, {3, -4}, {3, -4}, {3, 2}, {3, 2});
  for (int r = 0; r < 6; ++r) EXPECT_EQ(SourceOf(image, 0, r), (TPoint{3, r})) << r;
  // The same past the far side: from (12, 0) stepping by 1 along x is clamped to 9 and
  // carries on from there.
  image = original;
  WarpRegion(*image.AsBitmap(), *original.AsBitmap(), {0, 0, 1, 4}, {12, 0}, {12, 0}, {16, 4}, {16, 4});
  for (int r = 0; r < 4; ++r) EXPECT_EQ(SourceOf(image, 0, r), (TPoint{9, r})) << r;
  image = original;
  WarpRegion(*image.AsBitmap(), *original.AsBitmap(), {0, 0, 1, 4}, {12, 0}, {12, 0}, {8, 4}, {8, 4});
  const int expected[] = {9, 8, 7, 6};  // 9 after the clamp, then 8, 7, 6
  for (int r = 0; r < 4; ++r) EXPECT_EQ(SourceOf(image, 0, r), (TPoint{expected[r], r})) << r;
}

TEST(WarpRegion, APositionRoundingPastTheLastColumnOrRowReadsTheLastOne) {
  // Positions in [W - 0.5, W) are not clamped but round to W: the last column is read.
  const Picture original = Coded(6, 8);
  struct Case {
    TPoint TL, TR;
    TPoint read;  // what column 1 (t = 0.5) reads
  } cases[] = {
      {{5, 2}, {6, 2}, {5, 2}},   // 5.5 rounds to 6
      {{3, 7}, {3, 8}, {3, 7}},   // 7.5 rounds to 8
      {{5, 7}, {6, 8}, {5, 7}},
      {{4, 2}, {5, 2}, {4, 2}},   // 4.5 rounds to 4 on the picture
  };
  for (const auto& c : cases) {
    Picture image = original;
    WarpRegion(*image.AsBitmap(), *original.AsBitmap(), {0, 0, 2, 1}, c.TL, c.TR, c.TL, c.TR);
    EXPECT_EQ(SourceOf(image, 1, 0), c.read) << c.TL.X << "," << c.TL.Y;
  }
}

TEST(WarpPixels, AStartOffThePictureReadsOnlyPixelsOnIt) {
  // As a command line may ask: S past the right edge; what the drag reads stays on the
  // picture and the picture's size is kept.
  const Picture original = Coded(16, 12);
  Picture image = original, previous;
  WarpPixels(image, previous, {40, 5}, {8, 5});
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) {
      const TPoint p = SourceOf(image, x, y);
      EXPECT_TRUE(p.X >= 0 && p.X < 16 && p.Y >= 0 && p.Y < 12) << x << "," << y;
    }
  }
  EXPECT_EQ(SourceOf(image, 8, 5), (TPoint{15, 5}));  // S clamped to the last column
}

}  // namespace
}  // namespace qx
