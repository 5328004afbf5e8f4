// Adaptive frame colours: the palette read from pictures of every true-colour format, and
// its cuts on a picture whose best palette is known.
#include <gtest/gtest.h>

#include <set>

#include "GifTestSupport.h"
#include "gif/GIFQuantizer.h"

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

}  // namespace
}  // namespace qx
