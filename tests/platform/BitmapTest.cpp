/*
 * Checks Bitmap's pixel access, row storage, resizing, format conversion, colour tables and
 * cloning. Tests put colours in through SetPixel or WriteRow, or raw indices through ScanLine, and
 * compare what Pixel, ReadRow or the stored bytes give back. Where something must stay unchanged,
 * a copy taken beforehand serves as the reference. Each test builds its own bitmaps, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

namespace qx {
namespace {

// The tests that must hold for every format loop over this list; a format left out of it is
// skipped by them without notice.
const PixelFormat kAll[] = {PixelFormat::pf1bit,  PixelFormat::pf4bit,  PixelFormat::pf8bit,
                            PixelFormat::pf15bit, PixelFormat::pf16bit, PixelFormat::pf24bit,
                            PixelFormat::pf32bit, PixelFormat::pfDevice};

TEST(BitmapPixel, WriteThenReadPerFormat) {
  struct Case {
    PixelFormat format;
    Palette palette;  // empty: the format's default
    TColor written;
    TColor read;
  };
  // The truncated channels keep their top bits: 0x87 becomes 0x80 with five bits and 0x84 with
  // six. For the one-bit cases, grey 100 lies 3 * 100² = 30000 from black and 3 * 155² = 72075
  // from white, so it turns black; grey 128 lies 49152 from black and 48387 from white, so it
  // turns white.
  const Case cases[] = {
      // True colour keeps everything; 32 bits keep the top byte out of the colour.
      {PixelFormat::pf24bit, {}, 0x123456, 0x123456},
      {PixelFormat::pf32bit, {}, 0x123456, 0x123456},
      {PixelFormat::pf32bit, {}, 0xFF123456, 0x123456},
      {PixelFormat::pfDevice, {}, 0xABCDEF, 0xABCDEF},
      // 15 bits: 5 bits a channel, read back shifted left.
      {PixelFormat::pf15bit, {}, RGB(0xFF, 0x87, 0x07), RGB(0xF8, 0x80, 0x00)},
      {PixelFormat::pf15bit, {}, RGB(0x0F, 0xFF, 0x13), RGB(0x08, 0xF8, 0x10)},
      // 16 bits: 5-6-5.
      {PixelFormat::pf16bit, {}, RGB(0xFF, 0x87, 0x07), RGB(0xF8, 0x84, 0x00)},
      {PixelFormat::pf16bit, {}, RGB(0x0F, 0xFF, 0x13), RGB(0x08, 0xFC, 0x10)},
      // Palettised: the nearest entry by squared RGB distance.
      {PixelFormat::pf1bit, {}, RGB(100, 100, 100), clBlack},
      {PixelFormat::pf1bit, {}, RGB(128, 128, 128), clWhite},
      {PixelFormat::pf4bit, {}, RGB(250, 5, 5), RGB(255, 0, 0)},
      {PixelFormat::pf4bit, {}, RGB(100, 100, 100), RGB(128, 128, 128)},
      {PixelFormat::pf8bit, {}, RGB(52, 100, 200), RGB(51, 102, 204)},
      {PixelFormat::pf8bit, {0x000000, 0x0000FF, 0x00FF00}, RGB(200, 10, 10), 0x0000FF},
      // Ties go to the lowest index: (10,0,0) is 10 away from both entries.
      {PixelFormat::pf8bit, {RGB(20, 0, 0), RGB(0, 0, 0)}, RGB(10, 0, 0), RGB(20, 0, 0)},
      {PixelFormat::pf8bit, {RGB(0, 0, 0), RGB(20, 0, 0)}, RGB(10, 0, 0), RGB(0, 0, 0)},
      // A duplicated entry: the first one is stored.
      {PixelFormat::pf4bit, {clWhite, clBlue, clBlue}, clBlue, clBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << int(c.format) << " colour " << std::hex << c.written);
    Bitmap b(3, 2, c.format);
    // The colour table has to be in place before the write, since a palettised pixel stores an
    // index chosen from the table at that moment.
    if (!c.palette.empty()) b.SetPalette(c.palette);
    b.SetPixel(1, 1, c.written);
    EXPECT_EQ(b.Pixel(1, 1), c.read);
    // The neighbours are compared with each other and not with black, because a blank palettised
    // pixel shows entry 0, which is white in one of the cases.
    EXPECT_EQ(b.Pixel(0, 1), b.Pixel(2, 0));  // neighbours untouched: both still blank
  }
}

TEST(BitmapPixel, PalettisedStoresTheIndexOfTheFirstNearestEntry) {
  Bitmap b(9, 1, PixelFormat::pf4bit);
  b.SetPalette({clWhite, clBlue, clBlue, clBlack});
  b.SetPixel(3, 0, clBlue);
  // (1,1,1) is not in the table; its squared distance to black is 3, so index 3 is stored. Two
  // pixels share a byte, so x = 3 falls in byte 1 and x = 4 in byte 2.
  b.SetPixel(4, 0, RGB(1, 1, 1));
  const std::uint8_t* row = b.ScanLine(0);
  EXPECT_EQ(row[1] & 0x0F, 1);   // x = 3: low nibble
  EXPECT_EQ(row[2] >> 4, 3);     // x = 4: high nibble
  EXPECT_EQ(b.NearestIndex(clBlue), 1);
}

TEST(BitmapPixel, ThirtyTwoBitsKeepTheTopByteZero) {
  Bitmap b(1, 1, PixelFormat::pf32bit);
  b.SetPixel(0, 0, 0xFFFFFFFF);
  EXPECT_EQ(b.ScanLine(0)[3], 0);
  // WriteRow is checked as well as SetPixel, so that neither way of writing lets the top byte
  // through.
  TColor row[1] = {0xEE102030};
  b.WriteRow(0, row);
  EXPECT_EQ(b.ScanLine(0)[3], 0);
  EXPECT_EQ(b.Pixel(0, 0), 0x102030u);
}

TEST(BitmapPixel, OutsideTheBitmapReadsInvalidAndWritesNothing) {
  for (PixelFormat pf : kAll) {
    Bitmap b(2, 2, pf);
    const Bitmap before = b;
    // The four points lie one step outside each edge of the 2 by 2 bitmap.
    for (auto [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{2, 0}, std::pair{0, 2}}) {
      EXPECT_EQ(b.Pixel(x, y), clInvalid);
      b.SetPixel(x, y, clWhite);
    }
    EXPECT_TRUE(b == before);
  }
}

TEST(BitmapPixel, IndexBeyondTheColourTableReadsBlack) {
  Bitmap b(1, 1, PixelFormat::pf8bit);
  b.SetPalette({clWhite});
  // The index is put in directly, since SetPixel would choose an entry that exists; the table has
  // only entry 0.
  b.ScanLine(0)[0] = 7;
  EXPECT_EQ(b.Pixel(0, 0), clBlack);
}

TEST(BitmapRows, RowsAreStoredBottomUpAndPaddedToFourBytes) {
  struct Case { PixelFormat pf; int width; int stride; };
  // The stride is the row's bits rounded up to a multiple of 32. For example, 33 pixels of 1 bit
  // need 64 bits, or 8 bytes, and 5 pixels of 24 bits need 120 bits, rounded to 128, or 16 bytes.
  for (Case c : {Case{PixelFormat::pf1bit, 33, 8}, Case{PixelFormat::pf4bit, 9, 8},
                 Case{PixelFormat::pf8bit, 5, 8}, Case{PixelFormat::pf15bit, 3, 8},
                 Case{PixelFormat::pf16bit, 2, 4}, Case{PixelFormat::pf24bit, 5, 16},
                 Case{PixelFormat::pf32bit, 3, 12}}) {
    Bitmap b(c.width, 3, c.pf);
    EXPECT_EQ(b.Stride(), c.stride) << int(c.pf);
    EXPECT_EQ(b.ImageSize(), std::size_t(c.stride) * 3);
    EXPECT_EQ(b.ScanLine(2), b.Bits());  // the bottom row comes first
    EXPECT_EQ(b.ScanLine(0), b.Bits() + 2 * c.stride);
  }
}

TEST(BitmapRows, ScanLineOutsideRaisesTheRangeError) {
  Bitmap b(2, 2);
  for (int y : {-1, 2}) {
    try {
      b.ScanLine(y);
      // Reached only if nothing was thrown. This failure does not end the test, so the other index
      // is still tried.
      ADD_FAILURE();
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_EQ(e.Message(), "Scan line index out of range");
    }
  }
}

TEST(BitmapRows, WholeRowsMatchSinglePixels) {
  for (PixelFormat pf : kAll) {
    Bitmap a(11, 2, pf), b(11, 2, pf);
    std::vector<TColor> in(11), out(11);
    // For x up to 10 the channels stay within a byte: at most 230, at least 65 and at most 70.
    for (int x = 0; x < 11; ++x) in[std::size_t(x)] = RGB(x * 23, 255 - x * 19, x * 7);
    a.WriteRow(1, in.data());
    for (int x = 0; x < 11; ++x) b.SetPixel(x, 1, in[std::size_t(x)]);
    EXPECT_TRUE(a == b) << int(pf);
    a.ReadRow(1, out.data());
    for (int x = 0; x < 11; ++x) EXPECT_EQ(out[std::size_t(x)], b.Pixel(x, 1)) << int(pf);
  }
}

TEST(BitmapRows, TwentyFourBitRowsTouchOnlyTheirOwnPixels) {
  // Widths with and without row padding; the rows around and the padding keep their bytes,
  // and the colours' top bytes are ignored.
  for (int w = 1; w <= 9; ++w) {
    Bitmap b(w, 3, PixelFormat::pf24bit);
    std::uint8_t* bits = b.Bits();
    // The filler changes from byte to byte, so a write that moves or repeats neighbouring bytes is
    // noticed as well as one that clears them.
    for (std::size_t i = 0; i < b.ImageSize(); ++i) bits[i] = std::uint8_t(0xA5 ^ i);
    const std::vector<std::uint8_t> before(bits, bits + b.ImageSize());
    std::vector<TColor> in(static_cast<std::size_t>(w)), out(static_cast<std::size_t>(w));
    // The top byte is set to 0xC0 on purpose; it must not come back from ReadRow.
    for (int x = 0; x < w; ++x) in[std::size_t(x)] = 0xC0000000u | RGB(x * 29, 200 - x * 13, x * 31 + 1);
    b.WriteRow(1, in.data());
    const std::uint8_t* row = b.ScanLine(1);
    for (std::size_t i = 0; i < b.ImageSize(); ++i) {
      // Offset from the start of row 1, negative for bytes stored before it. With w = 3 the stride
      // is 12: offsets 0 to 8 are the row's pixels and are skipped, while 9 to 11 are its padding
      // and must keep their filler.
      const std::ptrdiff_t at = bits + i - row;
      if (at >= 0 && at < 3 * w) continue;
      ASSERT_EQ(bits[i], before[i]) << w << " " << i;
    }
    b.ReadRow(1, out.data());
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(out[std::size_t(x)], in[std::size_t(x)] & 0xFFFFFF) << w << " " << x;
      // Blue is the first of a pixel's three stored bytes.
      EXPECT_EQ(row[3 * x], GetBValue(in[std::size_t(x)])) << w << " " << x;
    }
  }
}

TEST(BitmapSize, AbsurdSizeRaisesOutOfMemoryAndKeepsTheBitmap) {
  Bitmap b(2, 2);
  b.SetPixel(1, 1, clBlue);
  // The failed resize must leave size and pixels as they were, so the comparison needs a copy from
  // before the call.
  const Bitmap before = b;
  EXPECT_THROW(b.SetSize(0x7FFFFFFF, 1), EOutOfMemory);  // a row larger than 2 GB
  EXPECT_TRUE(b == before);
}

TEST(BitmapSize, NewAndResizedBitmapsAreBlank) {
  Bitmap b(3, 3, PixelFormat::pf24bit);
  // A white pixel is set before the resize to show that old contents do not carry over.
  b.SetPixel(0, 0, clWhite);
  b.SetSize(4, 2);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.Pixel(x, y), clBlack);
  EXPECT_EQ(Bitmap().GetPixelFormat(), PixelFormat::pf24bit);
}

TEST(BitmapSize, UnfilledBitmapsWrittenWholeEqualBlankOnesWrittenAlike) {
  // Odd widths leave padding (and, below 8 bits, unused bits) that must read as zero.
  for (PixelFormat pf : kAll) {
    for (int width : {1, 5, 7, 340}) {
      SCOPED_TRACE(::testing::Message() << int(pf) << " " << width);
      Bitmap blank(width, 3, pf);
      Bitmap unfilled = Bitmap::Unfilled(width, 3, pf);
      EXPECT_EQ(unfilled.Width(), width);
      EXPECT_EQ(unfilled.Height(), 3);
      EXPECT_EQ(unfilled.GetPixelFormat(), pf);
      EXPECT_EQ(unfilled.Stride(), blank.Stride());
      EXPECT_EQ(unfilled.GetPalette(), blank.GetPalette());
      // Bytes of a row that are filled completely by pixels, rounded down. At 4 bits and width 5
      // the row has 20 bits, so this is 2, and byte 2, only half used, is checked along with the
      // padding. At 1 bit and width 7 it is 0, so the whole row must be zero.
      const std::size_t whole = std::size_t(width * unfilled.BitsPerPixel() / 8);
      for (int y = 0; y < 3; ++y) {
        for (std::size_t x = whole; x < std::size_t(unfilled.Stride()); ++x) EXPECT_EQ(unfilled.ScanLine(y)[x], 0);
      }
      if (unfilled.BitsPerPixel() < 8) continue;  // rows of whole bytes are written whole below
      std::vector<TColor> row(static_cast<std::size_t>(width));
      for (int y = 0; y < 3; ++y) {
        // At width 340 some channel values leave the range of a byte; that does no harm, as both
        // bitmaps get the same row and only have to agree.
        for (int x = 0; x < width; ++x) row[std::size_t(x)] = RGB(x * 7 + y, 200 - x, 3 * y);
        blank.WriteRow(y, row.data());
        unfilled.WriteRow(y, row.data());
      }
      EXPECT_TRUE(unfilled == blank);
    }
  }
  EXPECT_THROW(Bitmap::Unfilled(0x7FFFFFFF, 1), EOutOfMemory);
}

TEST(BitmapFormat, ConversionBetweenEveryPairKeepsWhatTheTargetCanHold) {
  // Colours every format holds exactly: black, white and pure primaries.
  const TColor exact[] = {clBlack, clWhite};
  const TColor primaries[] = {0x0000FF, 0x00FF00, 0xFF0000};
  for (PixelFormat from : kAll)
    for (PixelFormat to : kAll) {
      SCOPED_TRACE(::testing::Message() << int(from) << " -> " << int(to));
      Bitmap b(5, 2, from);
      for (int x = 0; x < 5; ++x) {
        b.SetPixel(x, 0, exact[x % 2]);
        b.SetPixel(x, 1, primaries[x % 3]);
      }
      // The reference is what the source bitmap really holds, not the colours passed in, since the
      // source format may already have changed them. Pure red in a one-bit bitmap, for instance,
      // is stored as black.
      Bitmap expected = b;
      b.SetPixelFormat(to);
      EXPECT_EQ(b.GetPixelFormat(), to);
      EXPECT_EQ(b.Width(), 5);
      EXPECT_EQ(b.Height(), 2);
      // Each pixel reads as the source colour written into a fresh bitmap of the target.
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
          Bitmap probe(1, 1, to);
          probe.SetPixel(0, 0, expected.Pixel(x, y));
          EXPECT_EQ(b.Pixel(x, y), probe.Pixel(0, 0)) << x << "," << y;
        }
    }
}

TEST(BitmapFormat, TruncationTable) {
  struct Case { PixelFormat from, to; TColor in, out; };
  // 0x2F keeps 0x28 with five bits and 0x2C with six. Going from 16 to 15 bits cuts twice, 0x2F to
  // 0x2C to 0x28. In the 8-bit case 48, 112 and 208 go to 51, 102 and 204, the nearest multiples
  // of 51.
  const Case cases[] = {
      {PixelFormat::pf24bit, PixelFormat::pf15bit, RGB(0x17, 0x2F, 0xFF), RGB(0x10, 0x28, 0xF8)},
      {PixelFormat::pf24bit, PixelFormat::pf16bit, RGB(0x17, 0x2F, 0xFF), RGB(0x10, 0x2C, 0xF8)},
      {PixelFormat::pf16bit, PixelFormat::pf24bit, RGB(0x17, 0x2F, 0xFF), RGB(0x10, 0x2C, 0xF8)},
      {PixelFormat::pf16bit, PixelFormat::pf15bit, RGB(0x17, 0x2F, 0xFF), RGB(0x10, 0x28, 0xF8)},
      {PixelFormat::pf32bit, PixelFormat::pf24bit, RGB(0x17, 0x2F, 0xFF), RGB(0x17, 0x2F, 0xFF)},
      {PixelFormat::pf24bit, PixelFormat::pf8bit, RGB(0x30, 0x70, 0xD0), RGB(51, 102, 204)},
      {PixelFormat::pf24bit, PixelFormat::pf1bit, RGB(0x90, 0x90, 0x90), clWhite},
  };
  for (const Case& c : cases) {
    Bitmap b(1, 1, c.from);
    b.SetPixel(0, 0, c.in);
    b.SetPixelFormat(c.to);
    EXPECT_EQ(b.Pixel(0, 0), c.out) << int(c.from) << " -> " << int(c.to);
  }
}

TEST(BitmapFormat, PalettisedConversionKeepsAFittingColourTableAndIndices) {
  Bitmap b(3, 1, PixelFormat::pf8bit);
  b.SetPalette({clWhite, clBlue, clBlue, clRed});
  // Written as a raw index because SetPixel would store 1, the first blue entry, and the test
  // could not tell a kept index from one looked up again.
  b.ScanLine(0)[0] = 2;  // the second of two equal entries
  b.ScanLine(0)[1] = 3;
  b.SetPixelFormat(PixelFormat::pf4bit);
  EXPECT_EQ(b.GetPalette(), (Palette{clWhite, clBlue, clBlue, clRed}));
  // Pixel 0 sits in the high nibble and pixel 1 in the low one. Matching by colour would have
  // given 0x13 instead.
  EXPECT_EQ(b.ScanLine(0)[0], 0x23);  // indices kept as they were
  b.SetPixelFormat(PixelFormat::pf1bit);  // four entries do not fit: black and white
  EXPECT_EQ(b.GetPalette(), (Palette{clBlack, clWhite}));
  // The squared distance from blue is 65025 to black and 130050 to white.
  EXPECT_EQ(b.Pixel(0, 0), clBlack);  // blue is nearer black than white
  EXPECT_EQ(b.Pixel(2, 0), clWhite);
}

TEST(BitmapFormat, DefaultPalettes) {
  EXPECT_EQ(DefaultPalette(PixelFormat::pf1bit), (Palette{clBlack, clWhite}));
  const Palette vga = DefaultPalette(PixelFormat::pf4bit);
  ASSERT_EQ(vga.size(), 16u);
  EXPECT_EQ(vga[7], clGray);
  EXPECT_EQ(vga[15], clWhite);
  const Palette cube = DefaultPalette(PixelFormat::pf8bit);
  ASSERT_EQ(cube.size(), 256u);
  // Six levels per channel make 6 * 6 * 6 = 216 colours, so white, with all channels at the
  // highest level, is at index 215.
  EXPECT_EQ(cube[215], clWhite);
  EXPECT_TRUE(DefaultPalette(PixelFormat::pf24bit).empty());
}

TEST(BitmapCopy, CloneIsDeep) {
  Bitmap b(2, 2, PixelFormat::pf8bit);
  auto copy = b.Clone();
  // Changing the original after cloning shows whether the two share pixels; the copy must still
  // read blank.
  b.SetPixel(0, 0, clWhite);
  auto* c = dynamic_cast<Bitmap*>(copy.get());
  // Ends the test if the clone is of another type, before the pointer is used below.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Pixel(0, 0), clBlack);
  EXPECT_EQ(c->GetPixelFormat(), PixelFormat::pf8bit);
}

}  // namespace
}  // namespace qx
