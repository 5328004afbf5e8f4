// Frame colour reduction: the cube, lookups, ditherers, DIB writer, filling frames from
// pictures of every format, and rendering frames back to bitmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "GifTestSupport.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFMessages.h"
#include "gif/GIFColorLookup.h"
#include "gif/GIFDIB.h"
#include "gif/GIFDitherEngine.h"
#include "gif/GIFOctree.h"
#include "gif/GIFPalettes.h"
#include "gif/GIFReduction.h"
#include "gif/GIFSubImage.h"
#include "platform/Canvas.h"

namespace qx {
namespace {

using namespace giftest;

Bytes FramePixels(const TGIFSubImage& f) { return Bytes(f.Pixels(), f.Pixels() + f.PixelCount()); }

TEST(GIFReduction, CubeLevels) {
  struct Case {
    int value, level;
  } cases[] = {{0, 0},   {47, 0},  {48, 1},  {98, 1},  {99, 2},  {149, 2},
               {150, 3}, {200, 3}, {201, 4}, {251, 4}, {252, 5}, {255, 5}};
  TNetscapeColorLookup lookup;
  for (const Case& c : cases) {
    int r, g, b;
    EXPECT_EQ(lookup.Lookup(c.value, 0, 0, r, g, b), 36 * c.level) << c.value;
    EXPECT_EQ(r, 51 * c.level);
    EXPECT_EQ(lookup.Lookup(0, 0, c.value, r, g, b), c.level) << c.value;
  }
  struct Colour {
    int r, g, b, index;
  } colours[] = {{0, 0, 0, 0}, {255, 255, 255, 215}, {47, 48, 255, 11}, {128, 128, 128, 86}, {0, 0, 255, 5},
                 {255, 0, 0, 180}};
  for (const Colour& c : colours) {
    int r, g, b;
    EXPECT_EQ(lookup.Lookup(c.r, c.g, c.b, r, g, b), c.index);
    EXPECT_EQ(NetscapePalette()[std::size_t(c.index)], RGB(r, g, b));
  }
}

TEST(GIFReduction, TrueColourPictureBecomesCubeIndices) {
  Bitmap picture = Gradient(340, 340);
  TGIFImage gif;
  gif.AddFrame(picture);
  const TGIFSubImage& frame = *gif.FrameList().ItemAt(0);
  ASSERT_EQ(frame.PixelCount(), 115600);
  const TGIFColorMap& table = frame.LocalColors();
  ASSERT_EQ(table.Count(), 256);
  for (int i = 0; i < 216; ++i) EXPECT_EQ(RGB(table.Entry(i).Red, table.Entry(i).Green, table.Entry(i).Blue), NetscapePalette()[std::size_t(i)]);
  for (int i = 216; i < 256; ++i) EXPECT_EQ(table.Entry(i), TGIFColor{});
  int wrong = 0;
  for (int y = 0; y < 340; ++y)
    for (int x = 0; x < 340; ++x) wrong += frame.Pixel(x, y) != CubeIndex(picture.Pixel(x, y));
  EXPECT_EQ(wrong, 0);
  ASSERT_NE(frame.RenderCache(), nullptr);
  EXPECT_EQ(frame.RenderCache()->GetPixelFormat(), PixelFormat::pf8bit);
}

TEST(GIFReduction, OtherTrueColourFormatsAreReducedAsTwentyFourBits) {
  Bitmap source = Gradient(17, 9);
  for (PixelFormat pf : {PixelFormat::pf15bit, PixelFormat::pf16bit, PixelFormat::pf32bit, PixelFormat::pfDevice}) {
    Bitmap b = source;
    b.SetPixelFormat(pf);
    TGIFImage gif;
    gif.AddFrame(b);
    const TGIFSubImage& frame = *gif.FrameList().ItemAt(0);
    int wrong = 0;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 17; ++x) wrong += frame.Pixel(x, y) != CubeIndex(b.Pixel(x, y));
    EXPECT_EQ(wrong, 0) << int(pf);
    EXPECT_EQ(b.GetPixelFormat(), pf);  // the caller's picture is left as it was
  }
}

TEST(GIFReduction, PalettedPicturesKeepTheirTablesAndIndices) {
  struct Case {
    PixelFormat format;
    int width, colours;
  } cases[] = {{PixelFormat::pf8bit, 13, 256}, {PixelFormat::pf4bit, 7, 16}, {PixelFormat::pf1bit, 10, 2}};
  for (const Case& c : cases) {
    Bitmap b(c.width, 3, c.format);
    Palette pal;
    for (int i = 0; i < c.colours; ++i) pal.push_back(RGB(i * 3 % 256, 255 - i, i * 7 % 256));
    b.SetPalette(pal);
    // Write indices straight into the rows: (x + y) mod colours.
    for (int y = 0; y < 3; ++y) {
      std::uint8_t* row = b.ScanLine(y);
      for (int x = 0; x < c.width; ++x) {
        int v = (x + y) % c.colours;
        if (c.format == PixelFormat::pf8bit) row[x] = std::uint8_t(v);
        if (c.format == PixelFormat::pf4bit) row[x / 2] |= std::uint8_t(x % 2 ? v : v << 4);
        if (c.format == PixelFormat::pf1bit) row[x / 8] |= std::uint8_t(v << (7 - x % 8));
      }
    }
    TGIFImage gif;
    gif.AddFrame(b);
    const TGIFSubImage& frame = *gif.FrameList().ItemAt(0);
    ASSERT_EQ(frame.LocalColors().Count(), c.colours);
    EXPECT_EQ(frame.LocalColors().ExportPalette(), pal);
    Bytes want;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < c.width; ++x) want.push_back(std::uint8_t((x + y) % c.colours));
    EXPECT_EQ(FramePixels(frame), want) << c.width;
    EXPECT_EQ(*frame.RenderCache(), b);
  }
}

TEST(GIFReduction, UnreducedTrueColourCollectsColoursInRGBOrder) {
  TGIFImage gif;
  gif.PaletteMode = pmNone;
  // More than eight colours, revisited out of order, so the recent-colour cache misses.
  std::vector<TColor> colours;
  for (int i = 0; i < 12; ++i) colours.push_back(RGB(i * 20, 255 - i * 20, i * 3));
  gif.AddFrame(Picture24(24, 2, [&](int x, int y) { return colours[std::size_t((x * 5 + y * 7) % 12)]; }));
  const TGIFSubImage& frame = *gif.FrameList().ItemAt(0);
  ASSERT_EQ(frame.LocalColors().Count(), 12);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 24; ++x)
      EXPECT_EQ(frame.LocalColors().Entry(frame.Pixel(x, y)),
                (TGIFColor{std::uint8_t(GetRValue(colours[std::size_t((x * 5 + y * 7) % 12)])),
                           std::uint8_t(GetGValue(colours[std::size_t((x * 5 + y * 7) % 12)])),
                           std::uint8_t(GetBValue(colours[std::size_t((x * 5 + y * 7) % 12)]))}));
  EXPECT_EQ(frame.RenderCache()->GetPixelFormat(), PixelFormat::pf24bit);
}

TEST(GIFReduction, FloydSteinbergHandWorkedRows) {
  // 3 x 2 pixels of one colour: errors in sixteenths, serpentine rows. With (99, 0, 0) the
  // errors are negative: -13 sixteenths add nothing (the division truncates toward zero).
  struct Case {
    TColor colour;
    Bytes indices;
  } cases[] = {{RGB(40, 0, 0), {0, 36, 0, 36, 36, 36}}, {RGB(99, 0, 0), {72, 72, 72, 72, 36, 72}}};
  for (const Case& c : cases) {
    Bitmap b = Picture24(3, 2, [&](int, int) { return c.colour; });
    std::unique_ptr<Bitmap> r = ReducePicture(b, pmNetscape, dkFloydSteinberg, 8);
    ASSERT_EQ(r->GetPixelFormat(), PixelFormat::pf8bit);
    Bytes got;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) got.push_back(r->ScanLine(y)[x]);
    EXPECT_EQ(got, c.indices) << GetRValue(c.colour);
  }
}

// The cube without dithering picks, for every pixel, the entry the cube's colour lookup
// picks: every value of each channel beside every value of another, and scattered colours.
TEST(GIFReduction, NearestCubeIsTheCubeLookupForEveryValue) {
  TNetscapeColorLookup lookup;
  auto check = [&](const Bitmap& b, const char* what) {
    std::unique_ptr<Bitmap> r = ReducePicture(b, pmNetscape, dkNearest, 8);
    ASSERT_EQ(r->GetPixelFormat(), PixelFormat::pf8bit) << what;
    for (int y = 0; y < b.Height(); ++y) {
      for (int x = 0; x < b.Width(); ++x) {
        const TColor c = b.Pixel(x, y);
        int red, green, blue;
        const int want = lookup.Lookup(GetRValue(c), GetGValue(c), GetBValue(c), red, green, blue);
        ASSERT_EQ(r->ScanLine(y)[x], want) << what << " at " << x << "," << y;
      }
    }
  };
  check(Picture24(256, 256, [](int x, int y) { return RGB(0, y, x); }), "green beside blue");
  check(Picture24(256, 256, [](int x, int y) { return RGB(x, 255 - y, 255); }), "red beside green");
  check(Picture24(256, 256, [](int x, int y) { return RGB(y, 17, x); }), "red beside blue");
  std::mt19937 random(5);
  check(Picture24(333, 7, [&](int, int) { return RGB(random() % 256, random() % 256, random() % 256); }),
        "scattered, odd width");
}

TEST(GIFReduction, FloydSteinbergKeepsCubeColours) {
  Bitmap b = Picture24(37, 23, [](int x, int y) { return NetscapePalette()[std::size_t((x * 31 + y * 17) % 216)]; });
  std::unique_ptr<Bitmap> dithered = ReducePicture(b, pmNetscape, dkFloydSteinberg, 8);
  std::unique_ptr<Bitmap> nearest = ReducePicture(b, pmNetscape, dkNearest, 8);
  EXPECT_EQ(*dithered, *nearest);
  EXPECT_EQ(nearest->ScanLine(5)[3], (3 * 31 + 5 * 17) % 216);
}

TEST(GIFReduction, DitherersKeepTheAverageColour) {
  // A flat grey between two cube levels comes out as a mix whose mean is close to it.
  Bitmap b = Picture24(64, 64, [](int, int) { return RGB(120, 120, 120); });
  for (TDitherKind kind : {dkFloydSteinberg, dkStucki, dkSierra, dkSteveArche, dkBurkes}) {
    std::unique_ptr<Bitmap> r = ReducePicture(b, pmNetscape, kind, 8);
    double sum = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) sum += GetRValue(r->Pixel(x, y));
    EXPECT_NEAR(sum / 4096, 120, 3) << int(kind);
  }
}

TEST(GIFReduction, EveryModeAndDitherer) {
  Bitmap b = Gradient(29, 11);
  struct Mode {
    TGIFPaletteMode mode;
    int colours;
  } modes[] = {{pmStock20, 20},   {pmHalftone, 256}, {pmWindowsGray, 4}, {pmMonochrome, 2}, {pmGray256, 256},
               {pmNetscape, 216}, {pmQuantize, 16},  {pmOptimized, 256}, {pmGivenPalette, 3}};
  const Palette given = {clBlack, clRed, clWhite};
  for (const Mode& m : modes)
    for (int kind = 0; kind <= 6; ++kind) {
      std::unique_ptr<Bitmap> r = ReducePicture(b, m.mode, TDitherKind(kind), 4, &given);
      ASSERT_EQ(r->Width(), 29) << int(m.mode) << "/" << kind;
      ASSERT_EQ(r->GetPixelFormat(), PixelFormat::pf8bit);
      EXPECT_EQ(r->GetPalette().size(), 256u);
      int outside = 0;
      for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 29; ++x) outside += r->ScanLine(y)[x] >= m.colours;
      EXPECT_EQ(outside, 0) << int(m.mode) << "/" << kind;
    }
  EXPECT_TRUE(ReducePicture(b, TGIFPaletteMode(10), dkNearest, 8)->Empty());
  EXPECT_TRUE(ReducePicture(b, pmNetscape, TDitherKind(7), 8)->Empty());
  EXPECT_TRUE(ReducePicture(b, pmGivenPalette, dkNearest, 8, nullptr)->Empty());
  std::unique_ptr<Bitmap> none = ReducePicture(b, pmNone, dkNearest, 8);
  EXPECT_EQ(none->GetPixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(*none, b);
}

TEST(GIFReduction, Lookups) {
  int r, g, b;
  TGrayScaleLookup grey;
  EXPECT_EQ(grey.Lookup(255, 255, 255, r, g, b), 255);
  EXPECT_EQ(grey.Lookup(100, 50, 200, r, g, b), (100 * 77 + 50 * 150 + 200 * 29) >> 8);
  EXPECT_EQ(r, (100 * 77 + 50 * 150 + 200 * 29) >> 8);
  TMonochromeLookup mono;
  // 77r + 150g + 29b: 32512 is black, 32513 white.
  struct Case {
    int r, g, b;
  } cases[] = {{0, 0, 0}, {255, 0, 0}, {0, 216, 0}, {0, 217, 0}, {128, 128, 128}, {100, 150, 27}};
  for (const Case& c : cases) {
    int want = c.r * 77 + c.g * 150 + c.b * 29 < 32513 ? 0 : 1;
    EXPECT_EQ(mono.Lookup(c.r, c.g, c.b, r, g, b), want);
    EXPECT_EQ(r, want * 255);
  }
  // Nearest by the sum of channel differences, lowest index on ties; each 5-5-5 cell is
  // answered by the first entry in it.
  TFastColorLookup fast({RGB(100, 0, 0), RGB(0, 100, 0), RGB(7, 0, 0), RGB(0, 0, 0), RGB(50, 50, 0)});
  EXPECT_EQ(fast.Colors(), 5);
  EXPECT_EQ(fast.Lookup(0, 0, 0, r, g, b), 2);   // (7,0,0) was first in the cell of black
  EXPECT_EQ(fast.Lookup(50, 50, 1, r, g, b), 4);
  EXPECT_EQ(fast.Lookup(50, 0, 0, r, g, b), 2);  // 43 from (7,0,0), 50 from (100,0,0)
  EXPECT_EQ(fast.Lookup(0, 50, 0, r, g, b), 1);  // 50 from entries 1, 3 and 4: the lowest
  EXPECT_EQ(RGB(r, g, b), RGB(0, 100, 0));
  TFastColorLookup empty({});
  EXPECT_EQ(empty.Colors(), 0);
  EXPECT_EQ(empty.Lookup(90, 60, 30, r, g, b), 0);
  EXPECT_EQ(RGB(r, g, b), RGB(0, 0, 0));
}

// The fast lookup's search against a scan of the whole palette, on palettes with repeated
// colours, equal reds and ties; a fresh lookup per colour, so no cell answers for another.
TEST(GIFReduction, FastLookupFindsWhatAWholeScanFinds) {
  {
    // A tie at the edge of the search: the entry whose red alone is as far as the best found
    // so far still wins with its lower index.
    TFastColorLookup edge({RGB(20, 0, 0), RGB(0, 20, 0)});
    int r, g, b;
    EXPECT_EQ(edge.Lookup(0, 0, 0, r, g, b), 0);
  }
  std::mt19937 rng(11);
  for (int trial = 0; trial < 40; ++trial) {
    const int size = 1 + int(rng() % 256);
    const int spread = trial % 2 ? 256 : 8;  // narrow channels give many ties
    Palette palette;
    for (int i = 0; i < size; ++i)
      palette.push_back(RGB(int(rng() % spread) * (256 / spread), int(rng() % spread) * (256 / spread),
                            int(rng() % spread) * (256 / spread)));
    for (int k = 0; k < 50; ++k) {
      const int red = int(rng() % 256), green = int(rng() % 256), blue = int(rng() % 256);
      int best = 0, bestDistance = -1;
      for (int i = 0; i < size; ++i) {
        const TColor c = palette[std::size_t(i)];
        const int d = std::abs(GetRValue(c) - red) + std::abs(GetGValue(c) - green) + std::abs(GetBValue(c) - blue);
        if (bestDistance < 0 || d < bestDistance) {
          bestDistance = d;
          best = i;
        }
      }
      TFastColorLookup fast(palette);
      // A colour standing in a cell that holds an entry is answered by that entry.
      const int cell = (blue >> 3) * 1024 + (green >> 3) * 32 + (red >> 3);
      int first = -1;
      for (int i = 0; i < size && first < 0; ++i) {
        const TColor c = palette[std::size_t(i)];
        if ((GetBValue(c) >> 3) * 1024 + (GetGValue(c) >> 3) * 32 + (GetRValue(c) >> 3) == cell) first = i;
      }
      int r, g, b;
      ASSERT_EQ(fast.Lookup(red, green, blue, r, g, b), first >= 0 ? first : best)
          << "trial " << trial << " colour " << red << "," << green << "," << blue;
    }
  }
}

// Nearest on its own, with many colours per palette: palettes of every size class (the
// search takes entries in blocks), repeated colours, narrow channels full of ties, entries
// crowded in a corner, and colours at the corners of the cube and at the search's box edges.
TEST(GIFReduction, NearestIsTheWholeScan) {
  std::mt19937 rng(23);
  auto whole = [](const Palette& palette, int red, int green, int blue) {
    int best = 0, bestDistance = -1;
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
      const TColor c = palette[i];
      const int d = std::abs(GetRValue(c) - red) + std::abs(GetGValue(c) - green) + std::abs(GetBValue(c) - blue);
      if (bestDistance < 0 || d < bestDistance) {
        bestDistance = d;
        best = int(i);
      }
    }
    return best;
  };
  const std::vector<Palette> palettes =
      LookupTrialPalettes({{RGB(9, 9, 9)}, Palette(256, RGB(40, 80, 120)),
                           {clBlack, clWhite, clBlack, RGB(128, 128, 128), clWhite}, NetscapePalette(),
                           Gray256Palette(), HalftonePalette()},
                          {2, 3, 4, 5, 7, 8, 9, 63, 255, 256, 300}, rng);
  // Channel values on both sides of the search's box edges (multiples of 32).
  auto edge = [&] { return int(rng() % 8) * 32 - int(rng() % 2); };
  for (const Palette& palette : palettes) {
    TFastColorLookup fast(palette);
    for (int k = 0; k < 3000; ++k) {
      const bool onEdge = k % 3 == 0;
      const int red = k < 8 ? (k & 1) * 255 : onEdge ? std::max(edge(), 0) : int(rng() % 256);
      const int green = k < 8 ? (k >> 1 & 1) * 255 : onEdge ? std::max(edge(), 0) : int(rng() % 256);
      const int blue = k < 8 ? (k >> 2 & 1) * 255 : onEdge ? std::max(edge(), 0) : int(rng() % 256);
      ASSERT_EQ(fast.Nearest(red, green, blue), whole(palette, red, green, blue))
          << palette.size() << " entries, colour " << red << "," << green << "," << blue;
    }
  }
}

// A row at a time gives what Dither gives pixel by pixel, for every ditherer and lookup.
TEST(GIFReduction, DitherRowIsDitherOnEachPixel) {
  const int width = 37, height = 9;
  const Bitmap picture = Gradient(width, height, 3);
  Palette given;
  for (int i = 0; i < 40; ++i) given.push_back(RGB((i * 97) % 256, (i * 53) % 256, (i * 29) % 256));
  TFastColorLookup fastRows(given), fastPixels(given);
  TNetscapeColorLookup cubeRows, cubePixels;
  TGrayScaleLookup greyRows, greyPixels;
  TMonochromeLookup monoRows, monoPixels;
  struct Pair {
    TColorLookup& rows;
    TColorLookup& pixels;
  } lookups[] = {{fastRows, fastPixels}, {cubeRows, cubePixels}, {greyRows, greyPixels}, {monoRows, monoPixels}};
  for (const Pair& l : lookups)
    for (int kind = 0; kind <= 6; ++kind) {
      auto byRow = MakeDitherer(TDitherKind(kind), l.rows, width);
      auto byPixel = MakeDitherer(TDitherKind(kind), l.pixels, width);
      for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = picture.ScanLine(y);
        Bytes rows(static_cast<std::size_t>(width)), pixels(static_cast<std::size_t>(width));
        byRow->DitherRow(in, rows.data());
        for (int x = byPixel->Column(); x >= 0 && x < width; x = byPixel->Column())
          pixels[std::size_t(x)] = std::uint8_t(byPixel->Dither(in[3 * x + 2], in[3 * x + 1], in[3 * x]));
        ASSERT_EQ(rows, pixels) << "lookup of " << l.rows.Colors() << " colours, kind " << kind << ", row " << y;
        EXPECT_EQ(byRow->Column(), byPixel->Column());
        byRow->NextLine();
        byPixel->NextLine();
      }
    }
}

TEST(GIFReduction, DIBWriterChecks) {
  Bitmap target;
  EXPECT_THROW(TDIBWriter(target, {}, 4, 4, PixelFormat::pf16bit), GIFException);
  try {
    TDIBWriter w(target, {}, 4, 4, PixelFormat::pf4bit);
  } catch (const GIFException& e) {
    EXPECT_EQ(e.Message(), "Unsupported PixelFormat");
  }
  try {
    TDIBWriter w(target, {}, 4, 0, PixelFormat::pf8bit);
  } catch (const GIFException& e) {
    EXPECT_EQ(e.Message(), "Invalid image dimensions");
  }
  {
    TDIBWriter w(target, {clRed, clBlue}, 2, 3, PixelFormat::pf8bit);
    w.Row(0)[2] = 1;
    w.Row(1)[0] = 0;
    try {
      w.Row(2);
      ADD_FAILURE() << "row 2 accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Scan line index out of range");
    }
  }
  ASSERT_EQ(target.Width(), 3);
  ASSERT_EQ(target.GetPalette().size(), 256u);
  EXPECT_EQ(target.GetPalette()[1], clBlue);
  EXPECT_EQ(target.GetPalette()[2], 0u);
  EXPECT_EQ(target.Pixel(2, 0), clBlue);
}

TEST(GIFRender, CachedUntilTheRenderFlagsChange) {
  TGIFImage gif;
  gif.AddFrame(Gradient(20, 40));
  gif.AddFrame(Gradient(20, 40, 2));
  TGIFSubImage* frame = gif.FrameList().ItemAt(0);
  std::vector<std::pair<TProgressStage, std::string>> progress;
  gif.OnProgress = [&](const void*, TProgressStage stage, int, const std::string& message) {
    progress.push_back({stage, message});
  };
  const Bitmap* cached = frame->RenderCache();
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(frame->RenderBitmap(), cached);
  EXPECT_TRUE(progress.empty());
  Bytes pixels = FramePixels(*frame);

  gif.SetRenderFlags(0x060F);  // unchanged: nothing happens
  EXPECT_EQ(frame->RenderCache(), cached);
  gif.SetRenderFlags(0x000F);  // no dithering
  EXPECT_EQ(frame->RenderCache(), nullptr);
  const Bitmap* plain = frame->RenderBitmap();
  ASSERT_NE(plain, nullptr);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), std::make_pair(psStarting, std::string("Rendering...")));
  EXPECT_EQ(progress.back(), std::make_pair(psEnding, std::string("Rendering...")));
  EXPECT_EQ(plain->GetPixelFormat(), PixelFormat::pf8bit);
  EXPECT_EQ(plain->GetPalette(), frame->LocalColors().ExportPalette());
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(plain->ScanLine(y)[x], pixels[std::size_t(y * 20 + x)]);
  progress.clear();
  EXPECT_EQ(frame->RenderBitmap(), plain);
  EXPECT_TRUE(progress.empty());
}

// Switches the display kind for one test.
struct PaletteDisplay {
  PaletteDisplay() { SetGIFPaletteDisplay(true); }
  ~PaletteDisplay() { SetGIFPaletteDisplay(false); }
};

TEST(GIFRender, DitheredOnAPaletteDisplayReproducesCubeFrames) {
  auto display = std::make_unique<PaletteDisplay>();
  TGIFImage gif;
  gif.AddFrame(Gradient(33, 21));
  gif.AddFrame(Gradient(33, 21, 4));
  TGIFSubImage* frame = gif.FrameList().ItemAt(1);
  Bytes pixels = FramePixels(*frame);
  gif.SetRenderFlags(0x0E0F);  // a change that keeps dithering on
  EXPECT_TRUE(gif.DoDither());
  const Bitmap* dithered = frame->RenderBitmap();
  display.reset();
  ASSERT_NE(dithered, nullptr);
  Palette cube = NetscapePalette();
  cube.resize(256, 0);
  EXPECT_EQ(dithered->GetPalette(), cube);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x) ASSERT_EQ(dithered->ScanLine(y)[x], pixels[std::size_t(y * 33 + x)]);
  EXPECT_FALSE(gif.DoDither());
}

// The dithered rendering done the plain way: every pixel's colour through the
// Floyd-Steinberg ditherer in serpentine order, the transparent index looked up alone.
Bytes DitheredByHand(const TGIFSubImage& frame, int transparent) {
  const TGIFColorMap& colors = frame.ActiveColorMap();
  const int width = frame.Width(), height = frame.Height();
  TNetscapeColorLookup lookup;
  TFloydSteinbergDitherer ditherer(lookup, width);
  Bytes out(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    for (int x = ditherer.Column(); x >= 0 && x < width; x = ditherer.Column()) {
      const int p = frame.Pixel(x, y);
      const TGIFColor& c = colors.Entry(p < colors.Count() ? p : 0);
      std::uint8_t& o = out[std::size_t(y * width + x)];
      if (p == transparent) {
        int r, g, b;
        o = std::uint8_t(lookup.Lookup(c.Red, c.Green, c.Blue, r, g, b));
        ditherer.Skip();
      } else {
        o = std::uint8_t(ditherer.Dither(c.Red, c.Green, c.Blue));
      }
    }
    ditherer.NextLine();
  }
  return out;
}

Bytes RenderedPixels(const Bitmap& b) {
  Bytes out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.Width());
  return out;
}

// Dithered rendering of frames whose colours are cube colours, or not, against the
// ditherer run pixel by pixel.
TEST(GIFRender, DitheredFramesMatchTheDithererRunByHand) {
  constexpr int W = 37, H = 29;
  TGIFColor off{140, 0, 51};  // red 140 lies between two cube levels
  struct Case {
    const char* what;
    bool global;         // colours in the global table instead of the frame's own
    int inexactIndex;    // table entry replaced by `off`, -1 for none
    bool inexactUsed;    // some pixels use that entry
    bool padding;        // some pixels use the black entries after the cube
    bool transparentOff; // the inexact entry is the frame's transparent index
    int outsideIndex;    // a pixel value past the table's end, -1 for none
    bool exactResult;    // the rendering equals the cube indices of the colours
  };
  const Case cases[] = {
      {"cube colours", false, -1, false, false, false, -1, true},
      {"cube colours and black padding", false, -1, false, true, false, -1, true},
      {"one inexact colour used", false, 7, true, false, false, -1, false},
      {"one inexact colour unused", false, 7, false, true, false, -1, true},
      {"an inexact colour above every pixel", false, 215, false, false, false, -1, true},
      {"global table, cube colours", true, -1, false, true, false, -1, true},
      {"global table, one inexact colour used", true, 200, true, false, false, -1, false},
      {"inexact transparent colour used", false, 9, true, false, true, -1, true},
      {"index past a short table", false, -1, false, false, false, 230, true},
  };
  for (const Case& c : cases) {
    TGIFImage gif;
    WarningLog warnings;
    warnings.Attach(gif);
    const int tableSize = c.outsideIndex >= 0 ? 216 : 256;
    TGIFColorMap* table = &gif.GlobalColorMap();
    TGIFSubImage* frames[2];
    for (int k = 0; k < 2; ++k) {
      auto frame = std::make_unique<TGIFSubImage>(&gif);
      frame->SetBounds(0, 0, W, H);
      if (!c.global && k == 1) table = &frame->LocalColors();
      frames[k] = frame.get();
      gif.AddFrame(std::move(frame));
    }
    for (int i = 0; i < tableSize; ++i)
      table->Add(i < 216 ? RGB(i / 36 * 51, i / 6 % 6 * 51, i % 6 * 51) : clBlack);
    if (c.inexactIndex >= 0) table->Entry(c.inexactIndex) = off;
    TGIFSubImage* frame = frames[1];
    std::uint32_t seed = 17;
    std::uint8_t* pixels = frame->Pixels();
    for (int i = 0; i < W * H; ++i) {
      int p = int(NextRandom(seed) % 216);
      if (p == c.inexactIndex && !c.inexactUsed) p = 0;
      if (c.inexactUsed && i % 2 == 0) p = c.inexactIndex;
      if (c.padding && i % 7 == 0) p = 216 + i % 40;
      if (c.outsideIndex >= 0 && i % 11 == 0) p = c.outsideIndex;
      pixels[i] = std::uint8_t(p);
    }
    int transparent = -1;
    if (c.transparentOff) {
      auto gce = std::make_unique<TGIFGraphicControlExtension>(frame);
      gce->SetTransparentColorFlag(true);
      gce->SetTransparentColorIndex(c.inexactIndex);
      frame->ExtensionList().Append(std::move(gce));
      transparent = c.inexactIndex;
    }
    gif.SetRenderFlags(0x020F);
    ASSERT_TRUE(gif.DoDither()) << c.what;
    warnings.entries.clear();
    const Bitmap* rendered = frame->RenderBitmap();
    ASSERT_NE(rendered, nullptr) << c.what;
    const Bytes got = RenderedPixels(*rendered);
    EXPECT_EQ(got, DitheredByHand(*frame, transparent)) << c.what;
    Bytes cube;
    for (int i = 0; i < W * H; ++i) {
      const int p = frame->Pixels()[i];
      const TGIFColor& e = table->Entry(p < table->Count() ? p : 0);
      cube.push_back(std::uint8_t(CubeIndex(RGB(e.Red, e.Green, e.Blue))));
    }
    EXPECT_EQ(got == cube, c.exactResult) << c.what;
    EXPECT_EQ(warnings.Messages(), c.outsideIndex >= 0 ? std::vector<std::string>{"Invalid color index"}
                                                       : std::vector<std::string>{})
        << c.what;
  }
}

// After a change of the render flags a frame renders as it would from scratch; a
// rendering equal to the one the change discarded is that same bitmap.
TEST(GIFRender, RenderingAfterAFlagsChangeIsAFreshRendering) {
  constexpr int W = 13, H = 11;
  Palette sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(RGB(i * 16, 255 - i * 16, i * 5));
  Palette paddedCube = NetscapePalette();
  paddedCube.resize(256, 0);
  struct Case {
    const char* what;
    TGIFDrawOptions flags;
    Palette palette;  // of an 8-bit picture; empty for a reduced 24-bit picture
    int padIndex;     // a pixel value written into the picture, -1 for none
    bool rewrite;     // a pixel changed through Pixels() after the first rendering
    bool reused;
  };
  const Case cases[] = {
      {"reduced frame, dithering switched on", 0x020F, {}, -1, false, true},
      {"reduced frame, plain rendering", 0x000F, {}, -1, false, true},
      {"16-colour picture, plain rendering", 0x000F, sixteen, -1, false, false},
      {"cube picture using a padding entry, dithered", 0x020F, paddedCube, 220, false, false},
      {"reduced frame changed after rendering, dithered", 0x020F, {}, -1, true, false},
  };
  for (const Case& c : cases) {
    TGIFImage gif;
    gif.AddFrame(Gradient(W, H, 1));
    if (c.palette.empty()) {
      gif.AddFrame(Gradient(W, H, 2));
    } else {
      Bitmap picture(W, H, PixelFormat::pf8bit);
      picture.SetPalette(c.palette);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) picture.ScanLine(y)[x] = std::uint8_t((x * 7 + y) % c.palette.size());
      if (c.padIndex >= 0) picture.ScanLine(3)[4] = std::uint8_t(c.padIndex);
      gif.AddFrame(picture);
    }
    TGIFSubImage* frame = gif.FrameList().ItemAt(1);
    const Bitmap* old = frame->RenderBitmap();
    ASSERT_NE(old, nullptr) << c.what;
    TGIFImage keeper;  // shares the old bitmap, so its address stays taken
    keeper.Assign(&gif);
    if (c.rewrite) frame->Pixels()[5] = std::uint8_t(frame->Pixels()[5] == 0 ? 215 : 0);

    gif.SetRenderFlags(c.flags);
    EXPECT_EQ(frame->RenderCache(), nullptr) << c.what;
    const Bitmap* rendered = frame->RenderBitmap();
    ASSERT_NE(rendered, nullptr) << c.what;

    Bitmap want(W, H, PixelFormat::pf8bit);
    Palette table = gif.DoDither() ? NetscapePalette() : frame->LocalColors().ExportPalette();
    table.resize(256, 0);
    want.SetPalette(table);
    const Bytes indices = gif.DoDither() ? DitheredByHand(*frame, -1) : FramePixels(*frame);
    for (int y = 0; y < H; ++y)
      std::copy(indices.begin() + y * W, indices.begin() + (y + 1) * W, want.ScanLine(y));
    EXPECT_EQ(*rendered, want) << c.what;
    EXPECT_EQ(rendered == old, c.reused) << c.what;
  }
}

TEST(GIFRender, EmptyFrameRendersNothing) {
  TGIFImage gif;
  TGIFSubImage frame(&gif);
  EXPECT_EQ(frame.RenderBitmap(), nullptr);
}

TEST(GIFRender, AbortFromTheProgressCallbackIsSwallowed) {
  TGIFImage gif;
  gif.AddFrame(Gradient(10, 70));
  gif.AddFrame(Gradient(10, 70, 1));
  gif.SetRenderFlags(0x020F);
  gif.OnProgress = [](const void*, TProgressStage stage, int, const std::string&) {
    if (stage == psRunning) throw EGIFAbort();
  };
  TGIFSubImage* frame = gif.FrameList().ItemAt(0);
  EXPECT_EQ(frame->RenderBitmap(), nullptr);
  EXPECT_EQ(frame->RenderCache(), nullptr);
  gif.OnProgress = nullptr;
  EXPECT_NE(frame->RenderBitmap(), nullptr);
}

// A graphic that is not a bitmap: paints a square in its middle and leaves the rest.
class Square : public TGraphic {
 public:
  int Width() const override { return 6; }
  int Height() const override { return 4; }
  void Draw(Canvas& canvas, const TRect& rect) const override {
    for (int y = rect.Top + 1; y < rect.Top + 3; ++y)
      for (int x = rect.Left + 2; x < rect.Left + 4; ++x) canvas.SetPixel(x, y, RGB(200, 10, 10));
  }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<Square>(); }
  void SaveToStream(Stream&) const override {}
  void LoadFromStream(Stream&) override {}
};

TEST(GIFReduction, GraphicDrawnWithItsTransparency) {
  TGIFImage gif;
  gif.PaletteMode = pmNone;
  gif.AddFrame(Square());
  const TGIFSubImage& frame = *gif.FrameList().ItemAt(0);
  ASSERT_EQ(frame.Width(), 6);
  // Sorted by use: the black background (20 pixels) then the red (4); then the
  // transparent entry.
  ASSERT_EQ(frame.LocalColors().Count(), 3);
  EXPECT_TRUE(frame.IsTransparent());
  ASSERT_NE(frame.ControlBlock(), nullptr);
  EXPECT_TRUE(frame.ControlBlock()->TransparentColorFlag());
  EXPECT_EQ(frame.ControlBlock()->TransparentColorIndex(), 2);
  int transparent = 0, red = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      int p = frame.Pixel(x, y);
      transparent += p == 2;
      red += frame.LocalColors().Entry(p) == TGIFColor{200, 10, 10};
    }
  EXPECT_EQ(transparent, 20);
  EXPECT_EQ(red, 4);

  // With the cube the table is full, so no colour is left for transparency.
  TGIFImage cube;
  cube.AddFrame(Square());
  EXPECT_FALSE(cube.FrameList().ItemAt(0)->IsTransparent());
  EXPECT_EQ(cube.FrameList().ItemAt(0)->LocalColors().Count(), 256);

  // Rendering builds the mask of the transparent pixels.
  TGIFSubImage* f = gif.FrameList().ItemAt(0);
  gif.SetRenderFlags(0x000F);
  ASSERT_NE(f->RenderBitmap(), nullptr);
  ASSERT_NE(f->TransparencyMask(), nullptr);
  EXPECT_FALSE(f->MaskWanted());
  // Drawn with transparency, the masked pixels leave the canvas as it was.
  Bitmap target(6, 4);
  Canvas canvas(target);
  canvas.BrushColor = clAqua;
  canvas.FillRect({0, 0, 6, 4});
  gif.Draw(canvas, {0, 0, 6, 4});
  EXPECT_EQ(target.Pixel(0, 0), clAqua);
  EXPECT_EQ(target.Pixel(2, 1), RGB(200, 10, 10));
}

TEST(GIFRender, DrawStretchesFrameZero) {
  TGIFImage gif;
  gif.AddFrame(Picture24(2, 1, [](int x, int) { return x ? clWhite : clBlack; }));
  Bitmap target(4, 2);
  Canvas canvas(target);
  gif.Draw(canvas, {0, 0, 4, 2});
  EXPECT_EQ(target.Pixel(1, 1), clBlack);
  EXPECT_EQ(target.Pixel(2, 0), clWhite);
}

}  // namespace
}  // namespace qx
