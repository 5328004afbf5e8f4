// Adaptive frame colours: the palette read from pictures of every true-colour format, its
// cuts on a picture whose best palette is known, the exact nearest lookup against a scan of
// the palette, and the dithering worked by hand and against that scan.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "GifTestSupport.h"
#include "gif/GIFColorLookup.h"
#include "gif/GIFDitherEngine.h"
#include "gif/GIFPalettes.h"
#include "gif/GIFQuantizer.h"
#include "gif/GIFReduction.h"

namespace qx {
namespace {

using namespace giftest;

// Formats other than 24 bits are read through the bitmap's rows: the palette is the one of
// the picture converted to 24 bits.
TEST(AdaptivePalette, EveryTrueColourFormatAsItsTwentyFourBitCopy) {
  for (PixelFormat format : {PixelFormat::pf32bit, PixelFormat::pf16bit, PixelFormat::pf15bit}) {
    Bitmap picture = Gradient(45, 31, 2);
    picture.SetPixelFormat(format);
    Bitmap copy = picture;
    copy.SetPixelFormat(PixelFormat::pf24bit);
    for (int colors : {5, 256})
      EXPECT_EQ(AdaptivePalette(picture, colors), AdaptivePalette(copy, colors)) << int(format);
  }
}

// Four flat quarters: with four entries each is the colour of one quarter, whatever the
// sizes of the quarters; with two, the first cut parts the two pairs that lie farthest apart.
TEST(AdaptivePalette, CutsWhereTheErrorFallsMost) {
  const TColor dark = RGB(10, 10, 10), darkish = RGB(40, 10, 10);
  const TColor light = RGB(240, 200, 10), lightish = RGB(240, 230, 10);
  const Bitmap picture = Picture24(40, 10, [&](int x, int) {
    return x < 25 ? (x < 5 ? dark : darkish) : (x < 32 ? light : lightish);
  });
  const Palette four = AdaptivePalette(picture, 4);
  EXPECT_EQ(std::set<TColor>(four.begin(), four.end()), (std::set<TColor>{dark, darkish, light, lightish}));
  const Palette two = AdaptivePalette(picture, 2);
  // Means: 5 of dark and 20 of darkish; 7 of light and 8 of lightish.
  EXPECT_EQ(std::set<TColor>(two.begin(), two.end()), (std::set<TColor>{RGB(34, 10, 10), RGB(240, 216, 10)}));
}

// The nearest entry by the squared distance, the lowest index on ties, for palettes of every
// size, repeated entries, narrow channels full of ties, entries crowded in a corner, and
// colours at the cube's corners and on both sides of the lookup's box and region edges.
TEST(NearestColorLookup, FindIsTheWholeScan) {
  std::mt19937 rng(29);
  auto scan = [](const Palette& palette, int red, int green, int blue) {
    int best = 0;
    long least = -1;
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
      const long r = GetRValue(palette[i]) - red, g = GetGValue(palette[i]) - green, b = GetBValue(palette[i]) - blue;
      const long d = r * r + g * g + b * b;
      if (least < 0 || d < least) {
        least = d;
        best = int(i);
      }
    }
    return best;
  };
  const std::vector<Palette> palettes =
      LookupTrialPalettes({{RGB(9, 9, 9)}, Palette(256, RGB(40, 80, 120)),
                           {clBlack, clWhite, clBlack, RGB(128, 128, 128), clWhite}, NetscapePalette(),
                           Gray256Palette(), AdaptivePalette(Gradient(64, 48, 5))},
                          {2, 3, 17, 255, 256, 300}, rng);
  auto edge = [&] { return std::clamp(int(rng() % 33) * 8 - int(rng() % 2), 0, 255); };
  for (const Palette& palette : palettes) {
    TNearestColorLookup lookup(palette);
    for (int k = 0; k < 4000; ++k) {
      const bool onEdge = k % 2 == 0;
      const int red = k < 8 ? (k & 1) * 255 : onEdge ? edge() : int(rng() % 256);
      const int green = k < 8 ? (k >> 1 & 1) * 255 : onEdge ? edge() : int(rng() % 256);
      const int blue = k < 8 ? (k >> 2 & 1) * 255 : onEdge ? edge() : int(rng() % 256);
      const int want = scan(palette, red, green, blue);
      ASSERT_EQ(lookup.Find(red, green, blue), want)
          << palette.size() << " entries, colour " << red << "," << green << "," << blue;
      ASSERT_EQ(lookup.Scan(red, green, blue), want);
      int r, g, b;
      ASSERT_EQ(lookup.Lookup(red, green, blue, r, g, b), want);
      ASSERT_EQ(RGB(r, g, b), palette[std::size_t(want)]);
    }
  }
  TNearestColorLookup empty({});
  int r, g, b;
  EXPECT_EQ(empty.Lookup(90, 60, 30, r, g, b), 0);
  EXPECT_EQ(RGB(r, g, b), RGB(0, 0, 0));
}

// Rows worked by hand on black and white. Each share of an error is truncated toward zero:
// 100 goes to black and passes 43 on (not 43.75), so 143 goes to white and passes -49 on,
// then 51 and 122 go to black. The second row runs right to left on what the first passed
// below. An error below 3 passes nothing on, so a flat colour one unit from an entry stays on
// that entry where the full diffusion sprinkles the other.
TEST(DitherAdaptive, SharesOfTheErrorAreTruncated) {
  const Palette bw = {clBlack, clWhite};
  auto dither = [](const Bitmap& picture, const Palette& palette) {
    TNearestColorLookup lookup(palette);
    std::vector<std::uint8_t> out(std::size_t(picture.Width() * picture.Height()));
    DitherAdaptive(picture, palette, [&](int r, int g, int b) { return lookup.Find(r, g, b); },
                   [&](int y) { return &out[std::size_t(y * picture.Width())]; });
    return out;
  };
  const auto grey = [](int, int) { return RGB(100, 100, 100); };
  EXPECT_EQ(dither(Picture24(4, 1, grey), bw), (std::vector<std::uint8_t>{0, 1, 0, 0}));
  // Below, 10, -20, 30 and 41 received; from the right 141 goes to white (-49 on), 81 to
  // black (35 on), 115 to black (50 on) and 160 to white.
  EXPECT_EQ(dither(Picture24(4, 2, grey), bw), (std::vector<std::uint8_t>{0, 1, 0, 0, 1, 0, 0, 1}));
  const Palette near = {RGB(0, 0, 0), RGB(4, 4, 4)};
  const std::vector<std::uint8_t> flat = dither(Picture24(16, 8, [](int, int) { return RGB(1, 1, 1); }), near);
  EXPECT_EQ(flat, std::vector<std::uint8_t>(flat.size(), 0));
  const auto spec = ReducePicture(Picture24(16, 8, [](int, int) { return RGB(1, 1, 1); }), pmGivenPalette,
                                  dkFloydSteinberg, 8, &near);
  std::set<TColor> sprinkled;
  for (int y = 0; y < spec->Height(); ++y)
    for (int x = 0; x < spec->Width(); ++x) sprinkled.insert(spec->Pixel(x, y));
  EXPECT_EQ(sprinkled.size(), 2u) << "the full diffusion uses both entries";
}

// ReduceAdaptive is DitherAdaptive on AdaptivePalette with a scan of the whole palette for
// every pixel, on pictures of every true-colour format.
TEST(ReduceAdaptive, IsTheDitheringThroughAWholeScan) {
  for (PixelFormat format : {PixelFormat::pf24bit, PixelFormat::pf32bit, PixelFormat::pf15bit}) {
    Bitmap picture = Picture24(53, 37, [](int x, int y) {
      return RGB((x * x + y * 3) % 256, (x * 5 + y * y) % 256, (x * y + 40) % 256);
    });
    Bitmap copy = picture;
    picture.SetPixelFormat(format);
    copy.SetPixelFormat(format);
    copy.SetPixelFormat(PixelFormat::pf24bit);
    for (int colors : {2, 16, 256}) {
      const Palette palette = AdaptivePalette(copy, colors);
      TNearestColorLookup lookup(palette);
      Bitmap want(copy.Width(), copy.Height(), PixelFormat::pf8bit);
      DitherAdaptive(copy, palette, [&](int r, int g, int b) { return lookup.Scan(r, g, b); },
                     [&](int y) { return want.ScanLine(y); });
      const auto reduced = ReduceAdaptive(picture, colors);
      ASSERT_EQ(reduced->GetPixelFormat(), PixelFormat::pf8bit);
      Palette table = palette;
      table.resize(256, 0);
      EXPECT_EQ(reduced->GetPalette(), table) << int(format) << " " << colors;
      for (int y = 0; y < copy.Height(); ++y)
        for (int x = 0; x < copy.Width(); ++x)
          ASSERT_EQ(reduced->ScanLine(y)[x], want.ScanLine(y)[x]) << int(format) << " " << colors << " at " << x << "," << y;
    }
  }
}

// The other dither kinds onto the adaptive palette take the engine's ditherers through the
// exact lookup: none is each pixel's nearest entry, Stucki the engine's Stucki.
TEST(ReduceAdaptive, OtherDitherKindsUseTheEngineDitherers) {
  const Bitmap picture = Gradient(41, 29, 4);
  const Palette palette = AdaptivePalette(picture, 64);
  TNearestColorLookup lookup(palette);
  const auto nearest = ReduceAdaptive(picture, 64, dkNearest);
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const TColor c = picture.Pixel(x, y);
      ASSERT_EQ(nearest->ScanLine(y)[x], lookup.Scan(GetRValue(c), GetGValue(c), GetBValue(c))) << x << "," << y;
    }
  const auto stucki = ReduceAdaptive(picture, 64, dkStucki);
  TNearestColorLookup again(palette);
  TStuckiDitherer ditherer(again, picture.Width());
  std::vector<std::uint8_t> row(std::size_t(picture.Width()));
  for (int y = 0; y < picture.Height(); ++y) {
    ditherer.DitherRow(picture.ScanLine(y), row.data());
    ditherer.NextLine();
    for (int x = 0; x < picture.Width(); ++x) ASSERT_EQ(stucki->ScanLine(y)[x], row[std::size_t(x)]) << x << "," << y;
  }
  EXPECT_TRUE(ReduceAdaptive(picture, 64, TDitherKind(99))->Empty());
}

// The refinement lowers the squared error of the picture on its palette (each pixel on its
// nearest entry) below that of the cuts' means.
TEST(AdaptivePalette, RefinementLowersTheError) {
  const Bitmap picture = Picture24(120, 90, [](int x, int y) {
    return RGB(int(127 + 120 * std::sin(x * 0.11 + y * 0.03)), (x * 2 + y) % 256, int(127 + 120 * std::cos(y * 0.07)));
  });
  auto error = [&](const Palette& palette) {
    TNearestColorLookup lookup(palette);
    double sum = 0;
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x) {
        const TColor c = picture.Pixel(x, y);
        const TColor e = palette[std::size_t(lookup.Find(GetRValue(c), GetGValue(c), GetBValue(c)))];
        for (int k = 0; k < 3; ++k) {
          const double d = double((c >> (8 * k)) & 0xFF) - double((e >> (8 * k)) & 0xFF);
          sum += d * d;
        }
      }
    return sum;
  };
  for (int colors : {4, 16, 64}) {
    const double refined = error(AdaptivePalette(picture, colors));
    const double cut = error(AdaptivePalette(picture, colors, 0));
    EXPECT_LT(refined, cut) << colors;
  }
}

}  // namespace
}  // namespace qx
