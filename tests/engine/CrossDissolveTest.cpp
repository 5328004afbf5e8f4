#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "Isa.h"
#include "Reference.h"
#include "engine/EngineTiers.h"
#include "engine/CrossDissolveUnit.h"
#include "engine/EngineTiers.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Graphic.h"
#include "platform/Picture.h"

namespace qx {
namespace {

Bitmap Filled(int w, int h, TColor c, PixelFormat pf = PixelFormat::pf24bit) {
  Bitmap b(w, h, pf);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, c);
  return b;
}

Bitmap RandomPicture(int w, int h, std::mt19937& rng) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, rng() & 0xFFFFFF);
  return b;
}

TEST(DissolveColor, HalvesGoToTheEvenNeighbour) {
  struct Case {
    int a, b;
    float w;
    int out;
  };
  const Case cases[] = {
      {1, 2, 0.5f, 2},     {2, 3, 0.5f, 2},     {0, 1, 0.5f, 0},   {100, 101, 0.5f, 100},
      {101, 102, 0.5f, 102}, {0, 255, 0.25f, 191}, {255, 0, 0.25f, 64}, {7, 9, 0.0f, 9},
      {7, 9, 1.0f, 7},
  };
  for (const Case& k : cases) {
    // The same value on every channel, and on one channel at a time.
    const TColor grey1 = RGB(k.a, k.a, k.a), grey2 = RGB(k.b, k.b, k.b);
    EXPECT_EQ(dissolveColor(grey1, grey2, k.w), RGB(k.out, k.out, k.out)) << k.a << "/" << k.b;
    EXPECT_EQ(dissolveColor(RGB(0, k.a, 0), RGB(0, k.b, 0), k.w), RGB(0, k.out, 0));
    // The whole-picture form agrees on the same values.
    Bitmap t(1, 1);
    crossDissolve(Filled(1, 1, grey1), Filled(1, 1, grey2), t, k.w);
    EXPECT_EQ(t.Pixel(0, 0), RGB(k.out, k.out, k.out)) << k.a << "/" << k.b;
  }
}

TEST(CrossDissolve, WeightsZeroAndOneCopyAPicture) {
  std::mt19937 rng(1);
  const Bitmap a = RandomPicture(13, 7, rng), b = RandomPicture(13, 7, rng);
  Bitmap t(13, 7);
  crossDissolve(a, b, t, 1.0f);
  EXPECT_EQ(t, a);
  crossDissolve(a, b, t, 0.0f);
  EXPECT_EQ(t, b);
}

TEST(CrossDissolve, BlackAndWhiteAtAQuarterGiveGrey191) {
  Picture black, white, target;
  black.SetGraphic(std::make_unique<Bitmap>(Filled(5, 4, clBlack)));
  white.SetGraphic(std::make_unique<Bitmap>(Filled(5, 4, clWhite)));
  crossDissolve(black, white, target, 0.25f);  // an empty target gets a 5 x 4 bitmap
  ASSERT_NE(target.AsBitmap(), nullptr);
  EXPECT_EQ(*target.AsBitmap(), Filled(5, 4, RGB(191, 191, 191)));
}

TEST(CrossDissolve, WritesOnlyTheFirstPicturesArea) {
  // A 1 x 1 first picture writes exactly one pixel of a larger target.
  Bitmap t = Filled(3, 2, clBlue);
  crossDissolve(Filled(1, 1, clWhite), Filled(3, 2, clBlack), t, 1.0f);
  Bitmap expected = Filled(3, 2, clBlue);
  expected.SetPixel(0, 0, clWhite);
  EXPECT_EQ(t, expected);
  // A smaller target takes what fits; a smaller second picture reads as clInvalid outside.
  Bitmap small(1, 1);
  crossDissolve(Filled(3, 2, clWhite), Filled(3, 2, clBlack), small, 1.0f);
  EXPECT_EQ(small.Pixel(0, 0), clWhite);
  Bitmap wide(2, 1);
  crossDissolve(Filled(2, 1, clBlack), Filled(1, 1, clBlack), wide, 0.0f);
  EXPECT_EQ(wide.Pixel(0, 0), clBlack);
  EXPECT_EQ(wide.Pixel(1, 0), clWhite);  // the low 24 bits of dissolveColor(0, clInvalid, 0)
  EXPECT_EQ(dissolveColor(0, clInvalid, 0.0f), 0xFFFFFFFFu);  // 255, 255, 65535 recombined
}

TEST(CrossDissolve, NonBitmapsAreRefused) {
  class Shape : public TGraphic {
   public:
    int Width() const override { return 2; }
    int Height() const override { return 2; }
    void Draw(Canvas&, const TRect&) const override {}
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<Shape>(); }
    void SaveToStream(Stream&) const override {}
    void LoadFromStream(Stream&) override {}
  };
  Picture shape, pic, target;
  shape.SetGraphic(std::make_unique<Shape>());
  pic.SetGraphic(std::make_unique<Bitmap>(Filled(2, 2, clWhite)));
  for (int which = 0; which < 3; ++which) {
    Picture* p[3] = {&pic, &pic, &target};
    p[which] = &shape;
    try {
      crossDissolve(*p[0], *p[1], *p[2], 0.5f);
      ADD_FAILURE() << which;
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_EQ(e.Message(), "Can only modify an image if it contains a bitmap");
    }
  }
}

TEST(CrossDissolve, MatchesThePlainFormForAnyWeightAndFormat) {
  testing_isa::ForEach([&] {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<float> weights = {0, 1, 0.5f, 0.25f, 1e-12f, 0x1p-29f, 0x1p-30f, 0.1f, 0.3f,
                                  0.7f, 1 - 0x1p-24f, 0x1p-149f, 1.5f, -0.25f};
    for (int i = 0; i < 40; ++i) weights.push_back(unit(rng));
    const Bitmap a = RandomPicture(37, 11, rng), b = RandomPicture(37, 11, rng);
    for (float w : weights) {
      Bitmap fast(37, 11), plain(37, 11);
      crossDissolve(a, b, fast, w);
      reference::crossDissolve(a, b, plain, w);
      ASSERT_EQ(fast, plain) << w;
      for (TColor c1 : {TColor(0), TColor(0xFFFFFF), TColor(0x123456)}) {
        for (TColor c2 : {TColor(0), TColor(0xFFFFFF), TColor(0xABCDEF)}) {
          ASSERT_EQ(dissolveColor(c1, c2, w), reference::dissolveColor(c1, c2, w)) << w;
        }
      }
    }
    // A smaller second picture: the pixels beyond it blend with clInvalid, whose top byte
    // leaves them to the extended blend.
    const Bitmap small = RandomPicture(30, 9, rng);
    for (float w : {0.375f, 0.1f}) {
      Bitmap fast(37, 11), plain(37, 11);
      crossDissolve(a, small, fast, w);
      reference::crossDissolve(a, small, plain, w);
      ASSERT_EQ(fast, plain) << w;
    }
    for (PixelFormat pf : {PixelFormat::pf8bit, PixelFormat::pf15bit, PixelFormat::pf32bit}) {
      Bitmap fast(37, 11, pf), plain(37, 11, pf);
      crossDissolve(a, b, fast, 0.375f);
      reference::crossDissolve(a, b, plain, 0.375f);
      EXPECT_EQ(fast, plain);
    }
  });
}

// A weight far outside [0, 1] makes channels no 32-bit integer holds: the dissolve raises the
// platform's invalid operation on every tier (both rows and 24-bit rows), where a smaller one
// still spills over as the plain form does.
TEST(CrossDissolve, ChannelsNoThirtyTwoBitIntegerHoldsAreInvalidOperations) {
  testing_isa::ForEach([&] {
    const Bitmap a = Filled(19, 3, 0xFFFFFF), b = Filled(19, 3, 0);
    for (float w : {1e6f, 1e7f, -1e7f}) {
      const bool fits = w == 1e6f;
      Bitmap fast(19, 3), plain(19, 3);
      if (fits) {
        crossDissolve(a, b, fast, w);
        reference::crossDissolve(a, b, plain, w);
        EXPECT_EQ(fast, plain);
      } else {
        EXPECT_THROW(crossDissolve(a, b, fast, w), EInvalidOp) << w;
        EXPECT_THROW(reference::crossDissolve(a, b, plain, w), EInvalidOp) << w;
      }
      const std::vector<TColor> white(19, 0xFFFFFF), black(19, 0);
      std::vector<std::uint8_t> bytes(3 * 19);
      auto rows24 = [&] { engine::ActiveTier().DissolveRow24(white.data(), black.data(), w, 19, bytes.data()); };
      if (fits) {
        EXPECT_NO_THROW(rows24());
      } else {
        EXPECT_THROW(rows24(), EInvalidOp) << w;
      }
    }
  });
}

// Each tier's dissolve of two warped rows into 24-bit bytes gives what the straightforward
// form gives (the rows as 24-bit bitmaps hold them, dissolveColor, the bytes of WriteRow),
// for weights on both sides of the double blend's range, and writes nothing beside the row.
TEST(CrossDissolve, RowsInto24BitBytesMatchTheStraightforwardForm) {
  std::mt19937 rng(12);
  const float weights[] = {0.37f, 0, 1, 0x1p-21f, 0x1p-23f, -0.25f, 1.5f, 1.0f / 3};
  testing_isa::ForEach([&] {
    const engine::Tier& tier = engine::ActiveTier();
    for (int width : {0, 1, 7, 8, 9, 16, 17, 33, 340}) {
      for (float w : weights) {
        SCOPED_TRACE(::testing::Message() << width << " " << w);
        std::vector<TColor> a(static_cast<std::size_t>(width)), b(a.size()), c(a.size());
        for (std::size_t x = 0; x < a.size(); ++x) {
          a[x] = rng(), b[x] = rng();  // top bytes set, as warps that spill over leave them
          c[x] = dissolveColor(a[x] & 0xFFFFFF, b[x] & 0xFFFFFF, w);
        }
        Bitmap expected(width, 1);
        expected.WriteRow(0, c.data());
        std::vector<std::uint8_t> bytes(std::size_t(3 * width) + 64, 0x5A);
        tier.DissolveRow24(a.data(), b.data(), w, width, bytes.data() + 32);
        EXPECT_TRUE(std::equal(expected.ScanLine(0), expected.ScanLine(0) + 3 * width, bytes.begin() + 32));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
          if (i < 32 || i >= std::size_t(32 + 3 * width)) {
            ASSERT_EQ(bytes[i], 0x5A) << i;
          }
        }
      }
    }
  });
}

}  // namespace
}  // namespace qx
