/*
 * Checks that ReadBmp, ReadDib and WriteBmp turn BMP bytes into the right Bitmap and back, and
 * that damaged input ends in EInvalidGraphic. A table of fixtures pairs each BmpSpec with the
 * pixel format and colours expected of it; BuildBmp makes the bytes, and several tests walk the
 * same table through Read, Write or ReadDib. A second table holds damaged files with the message
 * each must give, and a seeded mutation loop covers what the tables do not list. The last tests
 * exchange files with ImageMagick in a temporary directory and are skipped when its convert
 * command is missing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "BmpBuilder.h"
#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace qx {
namespace {

using test::BmpSpec;
using test::BuildBmp;
using test::Bytes;

// TColor holds red in the lowest byte, then green, then blue, so 0x0000FF is red. Pixel bytes in a
// 24-bit BMP run the other way, blue first.
constexpr TColor R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, W = 0xFFFFFF, K = 0x000000;
// Four colours with differing channels: P0 is red 0x30, green 0x20, blue 0x10. A reader that swaps
// channels or takes the wrong table entry therefore gives a visibly different colour.
constexpr TColor P0 = 0x102030, P1 = 0x405060, P2 = 0x708090, P3 = 0xA0B0C0;

using Rows = std::vector<std::vector<TColor>>;  // top row first

// Reads from a fresh stream at its start; what ReadBmp throws passes through to the caller.
Bitmap Read(const Bytes& file) {
  MemoryStream s(file);
  return ReadBmp(s);
}

Bytes Write(const Bitmap& b) {
  MemoryStream s;
  WriteBmp(b, s);
  return s.Data();
}

// Goes through Pixel(), so the result is a colour for every format, whatever the storage. Indexed
// and true-colour bitmaps can then be compared with the same expected rows.
Rows PixelsOf(const Bitmap& b) {
  Rows rows(std::size_t(b.Height()), std::vector<TColor>(std::size_t(b.Width())));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) rows[std::size_t(y)][std::size_t(x)] = b.Pixel(x, y);
  return rows;
}

// Little-endian read with no bounds check: the caller must know that at + 4 does not exceed the
// size. The last byte is cast before its shift because it would otherwise be promoted to int, and
// 0x80 or more shifted by 24 would reach the sign bit.
std::uint32_t U32At(const Bytes& f, std::size_t at) {
  return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (std::uint32_t(f[at + 3]) << 24);
}

// ---- Fixtures: one case per header, bit depth, compression and row order ----

struct Fixture {
  // Shown by SCOPED_TRACE when a check fails. The stream position test also picks out one case by
  // this text, so renaming "last row unpadded" means changing that test too.
  const char* name;
  BmpSpec spec;
  PixelFormat format;
  // Expected colours with the top row first, whichever row order the file uses.
  Rows pixels;
  // Compared only when the format is palettised; other cases leave it at 0.
  std::size_t paletteSize = 0;
};

// 2 x 2 pixels, 24 bits: bottom row B W, top row R G, rows padded to 8 bytes.
const Bytes k24 = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0};

// Builds the table anew on each call. Within a block one spec is often changed step by step and
// pushed again, so a case inherits the fields set for the case before it unless spec() starts it
// afresh; reordering cases can change what they test.
std::vector<Fixture> Fixtures() {
  std::vector<Fixture> f;
  auto spec = [](std::uint32_t header, int w, int h, int bpp) {
    BmpSpec s;
    s.headerSize = header;
    s.width = w;
    s.height = h;
    s.bpp = std::uint16_t(bpp);
    return s;
  };
  {
    BmpSpec s = spec(40, 2, 2, 24);
    s.pixels = k24;
    f.push_back({"info 24 bottom-up", s, PixelFormat::pf24bit, {{R, G}, {B, W}}});
    // A negative height means that the first row in the file is the top one. The bytes stay the
    // same, so the expected rows swap places.
    s.height = -2;
    f.push_back({"info 24 top-down", s, PixelFormat::pf24bit, {{B, W}, {R, G}}});
    s = spec(12, 2, 2, 24);
    s.pixels = k24;
    f.push_back({"core 24", s, PixelFormat::pf24bit, {{R, G}, {B, W}}});
    s = spec(108, 2, 2, 24);
    s.pixels = k24;
    f.push_back({"v4 24", s, PixelFormat::pf24bit, {{R, G}, {B, W}}});
    s = spec(124, 2, 2, 24);
    s.pixels = k24;
    f.push_back({"v5 24", s, PixelFormat::pf24bit, {{R, G}, {B, W}}});
    s = spec(40, 2, 2, 24);
    // Drops the two pad bytes and leaves 14 of the 16 bytes: a full row of 8 and the 6 bytes of
    // two pixels. The reader must accept a file that ends right after its last pixel.
    s.pixels = Bytes(k24.begin(), k24.end() - 2);  // last row without its padding
    f.push_back({"last row unpadded", s, PixelFormat::pf24bit, {{R, G}, {B, W}}});
    s = spec(40, 2, 2, 24);
    s.pixels = Bytes(6, 0xEE);  // a gap the header offset skips
    s.pixels.insert(s.pixels.end(), k24.begin(), k24.end());
    // 14 bytes of file header, 40 of info header and the gap of 6 give 60. A reader that went
    // straight on after the header would take the 0xEE bytes for pixels.
    s.offBits = 14 + 40 + 6;
    f.push_back({"pixel data at the header's offset", s, PixelFormat::pf24bit, {{R, G}, {B, W}}});
  }
  {
    BmpSpec s = spec(12, 3, 2, 1);  // core: 3-byte entries
    s.palette = {P0, P1};
    // The leftmost pixel is the highest bit. 0xA0 is 1010 0000, so the bottom row is P1 P0 P1, and
    // 0x40 is 0100 0000, so the top row is P0 P1 P0. Each row fills 4 bytes.
    s.pixels = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};
    f.push_back({"core 1 bit", s, PixelFormat::pf1bit, {{P0, P1, P0}, {P1, P0, P1}}, 2});
    s.headerSize = 40;
    s.height = -2;
    f.push_back({"info 1 bit top-down", s, PixelFormat::pf1bit, {{P1, P0, P1}, {P0, P1, P0}}, 2});
  }
  {
    BmpSpec s = spec(40, 3, 1, 4);
    s.palette = {P0, P1, P2};
    s.colorsUsed = 3;
    // The high nibble comes first: 0x12 gives entries 1 and 2, and the next byte gives entry 0.
    s.pixels = {0x12, 0x00, 0, 0};
    f.push_back({"info 4 bit short palette", s, PixelFormat::pf4bit, {{P1, P2, P0}}, 3});
  }
  {
    BmpSpec s = spec(40, 2, 1, 8);
    s.palette = {P0, P1, P2};
    s.colorsUsed = 3;
    s.pixels = {2, 1, 0, 0};
    f.push_back({"info 8 bit short palette", s, PixelFormat::pf8bit, {{P2, P1}}, 3});
    s.headerSize = 64;
    f.push_back({"os/2 2.x 64-byte header", s, PixelFormat::pf8bit, {{P2, P1}}, 3});
    // The table is filled up to 256 entries below because the reader has to derive its length from
    // the bit depth alone. The expected palette size rises to 256 although the pixels use only two
    // entries.
    s.headerSize = 16;  // no colour count field: the full table is expected
    s.palette.resize(256, K);
    f.push_back({"os/2 2.x 16-byte header", s, PixelFormat::pf8bit, {{P2, P1}}, 256});
    // A core header has no colour count either, but here the table is short. The headers take 14 +
    // 12 = 26 bytes and three 3-byte entries take 9, so pixels start at 35 and (35 - 26) / 3 gives
    // the 3 entries expected.
    s = spec(12, 2, 1, 8);
    s.palette = {P0, P1, P2};  // fewer than 256 entries: the pixel offset says so
    s.pixels = {2, 1, 0, 0};
    f.push_back({"core 8 bit table cut by offset", s, PixelFormat::pf8bit, {{P2, P1}}, 3});
  }
  {
    BmpSpec s = spec(40, 2, 1, 16);
    // Words are little-endian. 0x7C00 has all five red bits set, and 31 << 3 is 248; 0x03FF has
    // green and blue full, hence 0, 248, 248. The low three bits of each channel stay zero.
    s.pixels = {0x00, 0x7C, 0xFF, 0x03};  // 0x7C00, 0x03FF
    f.push_back({"info 16 rgb is 5-5-5", s, PixelFormat::pf15bit, {{RGB(248, 0, 0), RGB(0, 248, 248)}}});
    s.height = -1;
    f.push_back({"info 16 rgb top-down", s, PixelFormat::pf15bit, {{RGB(248, 0, 0), RGB(0, 248, 248)}}});
    s = spec(40, 2, 1, 16);
    s.compression = 3;
    s.masks = {0x7C00, 0x03E0, 0x001F};
    s.pixels = {0x00, 0x7C, 0xFF, 0x03};
    f.push_back({"info bitfields 5-5-5", s, PixelFormat::pf15bit, {{RGB(248, 0, 0), RGB(0, 248, 248)}}});
    s.headerSize = 56;
    s.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
    // 0xFC00 and 0x83FF are the two words used above with bit 15 set. The fourth mask claims that
    // bit for alpha, so the colours must come out unchanged.
    s.pixels = {0x00, 0xFC, 0xFF, 0x83};  // alpha bit set
    f.push_back({"v3 bitfields 1-5-5-5", s, PixelFormat::pf15bit, {{RGB(248, 0, 0), RGB(0, 248, 248)}}});
    s = spec(40, 2, 1, 16);
    s.compression = 3;
    s.masks = {0xF800, 0x07E0, 0x001F};
    // 0xF800 is full red and 0x07E0 is full green. Six green bits give 63 << 2 = 252, where a
    // 5-bit field would give 248.
    s.pixels = {0x00, 0xF8, 0xE0, 0x07};
    f.push_back({"info bitfields 5-6-5", s, PixelFormat::pf16bit, {{RGB(248, 0, 0), RGB(0, 252, 0)}}});
    s.headerSize = 52;
    f.push_back({"v2 bitfields 5-6-5", s, PixelFormat::pf16bit, {{RGB(248, 0, 0), RGB(0, 252, 0)}}});
    s.headerSize = 108;
    f.push_back({"v4 bitfields 5-6-5", s, PixelFormat::pf16bit, {{RGB(248, 0, 0), RGB(0, 252, 0)}}});
    // Masks that match neither 5-5-5 nor 5-6-5 are converted to 24 bits. 0x0F00 gives red 15 << 4
    // = 240; 0x00A5 gives green 0xA0 and blue 0x50.
    s = spec(40, 2, 1, 16);
    s.compression = 3;
    s.masks = {0x0F00, 0x00F0, 0x000F};
    s.pixels = {0x00, 0x0F, 0xA5, 0x00};
    f.push_back({"info bitfields 4-4-4", s, PixelFormat::pf24bit, {{RGB(240, 0, 0), RGB(0, 0xA0, 0x50)}}});
  }
  {
    BmpSpec s = spec(40, 1, 1, 32);
    s.pixels = {0x10, 0x20, 0x30, 0xFF};
    f.push_back({"info 32 rgb", s, PixelFormat::pf32bit, {{RGB(0x30, 0x20, 0x10)}}});
    s.headerSize = 124;
    s.compression = 3;
    s.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    f.push_back({"v5 bitfields 8-8-8-8", s, PixelFormat::pf32bit, {{RGB(0x30, 0x20, 0x10)}}});
    // The pixel bytes are still 0x10, 0x20, 0x30, but the red mask now covers the lowest byte. Red
    // becomes 0x10 and blue 0x30, which shows that the masks and not the usual byte order decide.
    s.headerSize = 40;
    s.masks = {0xFF, 0xFF00, 0xFF0000};
    f.push_back({"info bitfields red low", s, PixelFormat::pf32bit, {{RGB(0x10, 0x20, 0x30)}}});
    s.compression = 6;
    s.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
    s.pixels.clear();
    // Ten-bit fields are cut to their top eight bits: 0x3FF >> 2 is 255, 0x200 >> 2 is 128 and 1
    // >> 2 is 0. The two high bits belong to the alpha mask and are left clear.
    test::Put32(s.pixels, (0x3FFu << 20) | (0x200u << 10) | 0x001u);
    f.push_back({"info alphabitfields 10-10-10", s, PixelFormat::pf32bit, {{RGB(255, 128, 0)}}});
  }
  {
    // RLE8, 4 x 3: a run and end of line; an absolute run of 3 (padded) and end of line;
    // a delta, a run and end of bitmap.
    BmpSpec s = spec(40, 4, 3, 8);
    s.compression = 1;
    s.palette = {P0, P1, P2, P3};
    // RLE rows run from the bottom up. The run of 3 leaves the fourth pixel unwritten, and the
    // delta 2, 0 skips two pixels of the top row; skipped pixels are expected to have index 0,
    // which is P0. The absolute run of 3 bytes is followed by a pad byte because such runs are
    // aligned to 2 bytes.
    s.pixels = {3, 1, 0, 0,  0, 3, 2, 3, 2, 0,  0, 0,  0, 2, 2, 0,  2, 3,  0, 1};
    f.push_back({"rle8", s, PixelFormat::pf8bit, {{P0, P0, P3, P3}, {P2, P3, P2, P0}, {P1, P1, P1, P0}}, 4});
    // A delta that moves up a row, end of line, a full row and end of bitmap.
    s.pixels = {2, 1,  0, 2, 1, 1,  1, 2,  0, 0,  4, 3,  0, 1};
    f.push_back({"rle8 delta across rows", s, PixelFormat::pf8bit, {{P3, P3, P3, P3}, {P0, P0, P0, P2}, {P1, P1, P0, P0}}, 4});
  }
  {
    // RLE4, 5 x 2: a run of alternating nibbles; an absolute run of 3 nibbles and a run.
    BmpSpec s = spec(40, 5, 2, 4);
    s.compression = 2;
    s.palette = {P0, P1, P2, P3};
    // The byte 0x12 with count 5 alternates its nibbles: 1 2 1 2 1. The absolute run takes 3, 1, 2
    // from 0x31 0x20 and ignores the last nibble; its two bytes are already even, so no pad byte
    // follows.
    s.pixels = {5, 0x12,  0, 0,  0, 3, 0x31, 0x20,  2, 0x33,  0, 1};
    f.push_back({"rle4", s, PixelFormat::pf4bit, {{P3, P1, P2, P3, P3}, {P1, P2, P1, P2, P1}}, 4});
    // An absolute run of 5 nibbles takes 3 bytes and a pad byte.
    s.pixels = {0, 5, 0x12, 0x30, 0x10, 0,  0, 1};
    f.push_back({"rle4 odd absolute run", s, PixelFormat::pf4bit, {{P0, P0, P0, P0, P0}, {P1, P2, P3, P0, P1}}, 4});
  }
  return f;
}

// The palette size is checked apart from the pixels because a table that is too long or too short
// can still give the right colours.
TEST(BmpRead, EveryHeaderDepthAndCompression) {
  for (const Fixture& c : Fixtures()) {
    SCOPED_TRACE(c.name);
    Bitmap b = Read(BuildBmp(c.spec));
    EXPECT_EQ(b.GetPixelFormat(), c.format);
    EXPECT_EQ(PixelsOf(b), c.pixels);
    if (IsPalettised(c.format)) {
      EXPECT_EQ(b.GetPalette().size(), c.paletteSize);
    }
  }
}

// The second file need not resemble the first: compression, row order and header kind may differ
// after Write. Format, pixels and equality of the bitmaps must hold. The 4-4-4 fixture passes
// because its first reading already made it 24 bits.
TEST(BmpRead, FileRereadFromOurOwnWritingIsIdentical) {
  // Reading, writing in the kept format and reading again changes nothing.
  for (const Fixture& c : Fixtures()) {
    SCOPED_TRACE(c.name);
    Bitmap first = Read(BuildBmp(c.spec));
    Bitmap second = Read(Write(first));
    EXPECT_EQ(second.GetPixelFormat(), c.format);
    EXPECT_EQ(PixelsOf(second), c.pixels);
    EXPECT_TRUE(first == second);
  }
}

// The fourth byte of the file's pixel is 0xFF, yet the stored row must hold 0 there. Two bitmaps
// with the same colours then do not differ in a byte that carries no colour.
TEST(BmpRead, ThirtyTwoBitPixelsKeepTheTopByteZero) {
  BmpSpec s;
  s.bpp = 32;
  s.pixels = {0x10, 0x20, 0x30, 0xFF};
  Bitmap b = Read(BuildBmp(s));
  EXPECT_EQ(b.ScanLine(0)[3], 0);
}

TEST(BmpRead, StreamStandsPastThePixelData) {
  for (const Fixture& c : Fixtures()) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "last row unpadded") continue;  // its padding is the tail
    Bytes file = BuildBmp(c.spec);
    const std::size_t length = file.size();
    // Extra bytes after the picture stand for whatever follows it in a larger stream. The reader
    // must stop in front of them, also for RLE data, where the end is known from the data and not
    // from the dimensions.
    file.insert(file.end(), {'T', 'A', 'I', 'L'});
    MemoryStream s(file);
    ReadBmp(s);
    EXPECT_EQ(s.Position(), std::int64_t(length));
  }
}

// A DIB in two parts (header with masks and colour table, then the pixel data), as
// metafile records carry it, reads as the file that holds them.
TEST(BmpRead, DibInTwoPartsReadsLikeItsFile) {
  for (const Fixture& c : Fixtures()) {
    SCOPED_TRACE(c.name);
    const Bytes file = BuildBmp(c.spec);
    // Offset 10 of the file header holds the start of the pixel data. The first part runs from
    // byte 14, just past the file header, up to there; the second part is the rest.
    const std::size_t off = U32At(file, 10);
    const Bitmap b = ReadDib({file.data() + 14, off - 14}, {file.data() + off, file.size() - off});
    EXPECT_EQ(b.GetPixelFormat(), c.format);
    EXPECT_EQ(PixelsOf(b), c.pixels);
    EXPECT_TRUE(b == Read(file));
  }
}

// With no pixel offset to go by, the number of entries is limited by the bytes given. Only whole
// 4-byte entries count, so 7 bytes of table give 1 entry, and an empty table is accepted with 0
// entries.
TEST(BmpRead, DibColourTableHoldsTheEntriesItsHeaderPartHasRoomFor) {
  BmpSpec s;
  s.width = 4;
  s.bpp = 8;
  s.palette = {P0, P1, P2, P3};
  s.pixels = {0, 1, 2, 3};
  const Bytes file = BuildBmp(s);
  // One row of four 8-bit pixels, which needs no padding, so the last 4 bytes of the file are all
  // of its pixel data.
  const Bytes bits(file.end() - 4, file.end());
  struct Case {
    std::size_t headerPart;  // bytes of header and colour table given
    std::size_t entries;     // entries read
  } cases[] = {{40 + 16, 4}, {40 + 8, 2}, {40 + 7, 1}, {40, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headerPart);
    const Bitmap b = ReadDib({file.data() + 14, c.headerPart}, bits);
    EXPECT_EQ(b.GetPalette().size(), c.entries);
  }
  // Fewer than the 40 bytes of the header itself is an error, even when the 4 bytes that give the
  // header size are present.
  for (std::size_t cut : {0, 4, 39}) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(ReadDib({file.data() + 14, cut}, bits), EInvalidGraphic);
  }
  // Here the header and its 16 bytes of table are complete, but the row of 4 bytes has only 3.
  EXPECT_THROW(ReadDib({file.data() + 14, 56}, {bits.data(), 3}), EInvalidGraphic);
}

// ---- Writing: every pixel format round-trips, in its own format ----

struct FormatCase {
  PixelFormat format;
  // Differs from format only for pfDevice, which is written as 24 bits and so comes back as
  // pf24bit.
  PixelFormat readBack;
  int bpp;
  // Value expected in the header: 0 for plain pixels, 3 for bitfields. Only pf16bit needs 3, since
  // plain 16-bit data is read as 5-5-5.
  std::uint32_t compression;
};

// The header fields are checked in the raw bytes as well as through Read, since a writer and
// reader that shared the same mistake would still round-trip.
TEST(BmpWrite, EveryPixelFormatRoundTripsInItsOwnFormat) {
  const FormatCase cases[] = {
      {PixelFormat::pf1bit, PixelFormat::pf1bit, 1, 0},
      {PixelFormat::pf4bit, PixelFormat::pf4bit, 4, 0},
      {PixelFormat::pf8bit, PixelFormat::pf8bit, 8, 0},
      {PixelFormat::pf15bit, PixelFormat::pf15bit, 16, 0},
      {PixelFormat::pf16bit, PixelFormat::pf16bit, 16, 3},
      {PixelFormat::pf24bit, PixelFormat::pf24bit, 24, 0},
      {PixelFormat::pf32bit, PixelFormat::pf32bit, 32, 0},
      {PixelFormat::pfDevice, PixelFormat::pf24bit, 24, 0},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(int(c.format));
    // Odd sizes so that every row has padding.
    for (auto [w, h] : {std::pair{7, 5}, std::pair{1, 1}, std::pair{33, 2}}) {
      Bitmap b(w, h, c.format);
      // A colour that the format cannot hold is stored as something else, so the checks below
      // compare with what b returns and not with the colours set here.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(x * 37 + y, y * 91 + x * 5, (x ^ y) * 29));
      const Bytes file = Write(b);
      // Offsets count from the start of the file: 28 is the bit depth, 30 the compression and 2
      // the file size. The masks follow the 14 + 40 bytes of headers, at 54, 58 and 62.
      EXPECT_EQ(file[28], c.bpp);
      EXPECT_EQ(U32At(file, 30), c.compression);
      EXPECT_EQ(U32At(file, 2), file.size());
      if (c.compression == 3) {
        EXPECT_EQ(U32At(file, 54), 0xF800u);
        EXPECT_EQ(U32At(file, 58), 0x07E0u);
        EXPECT_EQ(U32At(file, 62), 0x001Fu);
      }
      Bitmap back = Read(file);
      EXPECT_EQ(back.GetPixelFormat(), c.readBack);
      EXPECT_EQ(PixelsOf(back), PixelsOf(b));
      // For formats without a palette this compares back with itself and checks nothing.
      EXPECT_EQ(back.GetPalette(), IsPalettised(c.format) ? b.GetPalette() : back.GetPalette());
      // Compares the stored bytes too, which the colours alone would not: two palette entries of
      // equal colour, for example, look the same through Pixel().
      EXPECT_TRUE(std::memcmp(back.Bits(), b.Bits(), b.ImageSize()) == 0);
    }
  }
}

// The third pixel is never set and is expected to have index 0, so it reads back as P0. Three
// entries put the pixel data at 14 + 40 + 12 = 66.
TEST(BmpWrite, PaletteIsWrittenWithItsOwnLength) {
  Bitmap b(3, 1, PixelFormat::pf8bit);
  b.SetPalette({P0, P1, P2});
  b.SetPixel(0, 0, P2);
  b.SetPixel(1, 0, P1);
  const Bytes file = Write(b);
  EXPECT_EQ(U32At(file, 46), 3u);              // colours used
  EXPECT_EQ(U32At(file, 10), 14u + 40 + 3 * 4);  // pixel offset
  Bitmap back = Read(file);
  EXPECT_EQ(back.GetPalette(), (Palette{P0, P1, P2}));
  EXPECT_EQ(PixelsOf(back), (Rows{{P2, P1, P0}}));
}

// ---- Damaged files ----

constexpr const char* kInvalidBitmap = "Bitmap image is not valid";

// The size is given as text, width first, because the message must show the dimensions that the
// header claims, even those beyond the range of an int product.
std::string TooLarge(const char* size) {
  return std::string("The picture is too large: ") + size + " pixels (at most 100 million pixels)";
}

struct Damage {
  const char* name;
  Bytes file;
  // Most damage gives this one text, so only cases rejected for their pixel count name another.
  std::string message = kInvalidBitmap;
};

// Four 24-bit pixels fill 12 bytes, so the rows have no padding. Bytes cut from the end are then
// real pixel data, unlike in the fixture that ends without its padding.
Bytes Valid24() {
  BmpSpec s;
  s.width = 4;
  s.height = 4;
  s.pixels = Bytes(48, 0x55);
  return BuildBmp(s);
}

// An 8-bit RLE file of w x h with a two-colour table and the given pixel data.
Bytes Rle8(Bytes data, int w = 3, int h = 2) {
  // The data is stored as given, without an added end of bitmap, so a case can leave that out.
  BmpSpec s;
  s.width = w;
  s.height = h;
  s.bpp = 8;
  s.compression = 1;
  s.palette = {P0, P1};
  s.pixels = std::move(data);
  return BuildBmp(s);
}

std::vector<Damage> DamagedFiles() {
  std::vector<Damage> d;
  // Starts each case from a valid 2 x 2 picture of 24 bits and applies one change before the bytes
  // are built, so that the change is what makes the file invalid.
  auto with = [](auto change) {
    BmpSpec s;
    s.width = 2;
    s.height = 2;
    s.pixels = k24;
    change(s);
    return BuildBmp(s);
  };
  d.push_back({"empty file", {}});
  d.push_back({"signature only", {'B', 'M'}});
  Bytes bad = Valid24();
  bad[0] = 'X';
  d.push_back({"bad signature", bad});
  const Bytes valid = Valid24();
  d.push_back({"truncated header", Bytes(valid.begin(), valid.begin() + 30)});
  d.push_back({"truncated pixels", Bytes(valid.begin(), valid.end() - 10)});
  d.push_back({"unknown header size 100", with([](BmpSpec& s) { s.headerSize = 100; })});
  d.push_back({"header size 8", with([](BmpSpec& s) { s.headerSize = 8; })});
  d.push_back({"zero planes", with([](BmpSpec& s) { s.planes = 0; })});
  d.push_back({"two planes", with([](BmpSpec& s) { s.planes = 2; })});
  d.push_back({"2 bits per pixel", with([](BmpSpec& s) { s.bpp = 2; })});
  d.push_back({"0 bits per pixel", with([](BmpSpec& s) { s.bpp = 0; })});
  d.push_back({"jpeg compression", with([](BmpSpec& s) { s.compression = 4; })});
  d.push_back({"png compression", with([](BmpSpec& s) { s.compression = 5; })});
  d.push_back({"unknown compression", with([](BmpSpec& s) { s.compression = 77; })});
  d.push_back({"rle8 on 24 bits", with([](BmpSpec& s) { s.compression = 1; })});
  d.push_back({"rle4 on 8 bits", with([](BmpSpec& s) { s.compression = 2; s.bpp = 8; })});
  d.push_back({"bitfields on 24 bits", with([](BmpSpec& s) { s.compression = 3; s.masks = {0xFF, 0xFF00, 0xFF0000}; })});
  d.push_back({"os/2 huffman", with([](BmpSpec& s) { s.headerSize = 64; s.bpp = 1; s.compression = 3; })});
  d.push_back({"zero width", with([](BmpSpec& s) { s.width = 0; })});
  d.push_back({"negative width", with([](BmpSpec& s) { s.width = -2; })});
  d.push_back({"zero height", with([](BmpSpec& s) { s.height = 0; })});
  // INT32_MIN has no positive counterpart in an int, so it cannot be turned into a top-down
  // height. The plain message is expected here, while -INT32_MAX below is still a height and gets
  // the message about size.
  d.push_back({"most negative height", with([](BmpSpec& s) { s.height = INT32_MIN; })});
  // Ten thousand million pixels exceed 32 bits, so the count has to be made in a wider type; the
  // limit must be applied before memory is asked for.
  d.push_back({"100000 x 100000 in 60 bytes", with([](BmpSpec& s) { s.width = s.height = 100000; s.pixels.resize(6); }),
              TooLarge("100000 x 100000")});
  d.push_back({"widest 32-bit row", with([](BmpSpec& s) { s.width = INT32_MAX; s.bpp = 32; }),
              TooLarge("2147483647 x 2")});
  d.push_back({"tallest 1-bit image", with([](BmpSpec& s) { s.height = INT32_MAX; s.bpp = 1; s.palette = {K, W}; }),
              TooLarge("2 x 2147483647")});
  d.push_back({"top-down of the largest height", with([](BmpSpec& s) { s.height = -INT32_MAX; }),
              TooLarge("2 x 2147483647")});
  d.push_back({"pixel offset past the end", with([](BmpSpec& s) { s.offBits = 5000; })});
  d.push_back({"palette larger than the file", with([](BmpSpec& s) {
                 s.bpp = 8;
                 s.colorsUsed = 256;
                 s.palette = {P0, P1};
                 s.pixels.clear();
                 s.offBits = 14 + 40 + 1024;
               })});
  d.push_back({"palette runs past the end", with([](BmpSpec& s) {
                 s.bpp = 8;
                 s.colorsUsed = 200;
                 s.palette = {P0, P1};
                 s.pixels = {0, 1};
                 s.offBits = 0;
               })});
  // The default picture is 3 x 2, so a run of 4 goes one pixel too far. The next cases cross the
  // same edges by an absolute run and by deltas of 4 columns and 3 rows.
  d.push_back({"rle8 run past the row", Rle8({4, 1, 0, 1})});
  d.push_back({"rle8 absolute run past the row", Rle8({0, 4, 1, 1, 1, 1, 0, 1})});
  d.push_back({"rle8 delta past the row", Rle8({0, 2, 4, 0, 0, 1})});
  d.push_back({"rle8 delta past the top", Rle8({0, 2, 0, 3, 0, 1})});
  // Two ends of line move from row 0 to row 2 of a picture with rows 0 and 1. Standing there is
  // not yet the point of the case; the pixel written there is.
  d.push_back({"rle8 pixels above the top", Rle8({0, 0, 0, 0, 1, 1, 0, 1})});
  d.push_back({"rle8 without end of bitmap", Rle8({3, 1, 0, 0})});
  d.push_back({"rle8 absolute run cut short", Rle8({0, 3, 1})});
  d.push_back({"rle8 on a top-down image", Rle8({0, 1}, 3, -2)});
  // A fuzzer's find: 250 x 262235 pixels promised by 14 bytes of RLE8 data.
  d.push_back({"rle8 of 65 million pixels in 92 bytes", Bytes{
      0x42, 0x4D, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4E, 0x00,
      0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0xFA, 0x00, 0x00, 0x00, 0x5B, 0x00,
      0x04, 0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00,
      0x00, 0x00, 0x13, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
      0x00, 0x00, 0xFA, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00,
      0x12, 0x0B, 0x42, 0xB3, 0xB1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07,
      0x04, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
  }});
  // Counting rows from the bottom and from 0, the delta reaches row 255, while the top row is 257.
  // The 6 bytes leave no room for a second delta.
  d.push_back({"rle8 data that cannot reach the top row", Rle8({0, 2, 0, 255, 0, 1}, 10, 258)});
  // 10001 x 10000 is 100,010,000 pixels, just over the limit. The next case has exactly 100
  // million, which is allowed, and so fails for its missing rows with the plain message.
  d.push_back({"10001 x 10000 promised", with([](BmpSpec& s) { s.width = 10001; s.height = 10000; }),
               TooLarge("10001 x 10000")});
  d.push_back({"10000 x 10000 without its rows", with([](BmpSpec& s) { s.width = s.height = 10000; })});
  d.push_back({"rle8 of 100000 x 100000", Rle8({0, 1}, 100000, 100000),
              TooLarge("100000 x 100000")});
  {
    BmpSpec s;
    s.width = 3;
    s.height = 1;
    s.bpp = 4;
    s.compression = 2;
    s.palette = {P0, P1};
    s.pixels = {4, 0x11, 0, 1};
    d.push_back({"rle4 run past the row", BuildBmp(s)});
  }
  return d;
}

TEST(BmpRead, DamagedFilesAreInvalidBitmaps) {
  for (const Damage& c : DamagedFiles()) {
    SCOPED_TRACE(c.name);
    // The message is compared as well as the type, which EXPECT_THROW could not do. An exception
    // of another type leaves the loop and fails the test.
    try {
      Read(c.file);
      ADD_FAILURE() << "read without error";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// Deltas reach 255 rows in 4 bytes: data that can reach the top row is read, and a large
// picture of few bytes is a legitimate file.
TEST(BmpRead, RleDataThatCanReachTheTopRowIsRead) {
  // The delta lands on row 255 from the bottom, which is y = 257 - 1 - 255 = 1. The data never
  // touches the top row, but its 8 bytes would have had room to reach it, and that is enough.
  const Bitmap delta = Read(Rle8({0, 2, 0, 255, 1, 1, 0, 1}, 10, 257));
  EXPECT_EQ(delta.Height(), 257);
  EXPECT_EQ(delta.Pixel(0, 1), P1);
  Bytes runs;
  // Each 4 bytes write 255 pixels and end the line, so 4096 rounds fill only the lower half of
  // 8192 rows. Pixel (254, 8191) is the last of the first run; pixel (0, 0) lies in the half never
  // written and is expected to be index 0.
  for (int y = 0; y < 4096; ++y) runs.insert(runs.end(), {255, 1, 0, 0});
  runs.insert(runs.end(), {0, 1});
  const Bitmap large = Read(Rle8(runs, 4096, 8192));
  EXPECT_EQ(large.Width(), 4096);
  EXPECT_EQ(large.Pixel(254, 8191), P1);
  EXPECT_EQ(large.Pixel(0, 0), P0);
}

// Loading must either succeed or change nothing: the header of this file is valid and the error
// comes only at the missing pixels, when a careless load could already have replaced size or
// format.
TEST(BmpRead, DamagedFileLeavesTheBitmapAsItWas) {
  Bitmap b(3, 3, PixelFormat::pf8bit);
  b.SetPixel(1, 1, clBlue);
  const Bitmap before = b;
  const Bytes file = Valid24();
  MemoryStream s(Bytes(file.begin(), file.end() - 10));
  EXPECT_THROW(b.LoadFromStream(s), EInvalidGraphic);
  EXPECT_TRUE(b == before);
}

// Deterministic mutations of valid files: each read ends in a bitmap or in the codec's
// error, never in anything else (the sanitizer build checks the memory side).
TEST(BmpRead, MutatedFilesGiveABitmapOrTheError) {
  std::vector<Bytes> seeds;
  for (const Fixture& c : Fixtures()) seeds.push_back(BuildBmp(c.spec));
  for (PixelFormat pf : {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit,
                         PixelFormat::pf16bit, PixelFormat::pf32bit}) {
    Bitmap b(5, 3, pf);
    seeds.push_back(Write(b));
  }
  // The sequence of mt19937 for a given seed is fixed by the C++ standard, and the numbers are
  // used through % and not through a distribution, whose results may vary. A failing iteration
  // therefore repeats.
  std::mt19937 rng(20240607);
  int ok = 0, invalid = 0;
  for (int iteration = 0; iteration < 4000; ++iteration) {
    Bytes f = seeds[rng() % seeds.size()];
    const int edits = 1 + int(rng() % 4);
    // Cutting can leave an empty file, and the edits take remainders by the size, so the loop
    // stops there to avoid dividing by zero.
    for (int e = 0; e < edits && !f.empty(); ++e) {
      switch (rng() % 5) {
        case 0:  // flip a byte
          // The value XORed in is 1 to 255 and never 0, so the byte always changes.
          f[rng() % f.size()] ^= std::uint8_t(1 + rng() % 255);
          break;
        case 1:  // an extreme value in a header field
          if (f.size() >= 58) {
            // Offsets 2, 6, 10 up to 54 match the 4-byte fields that follow the two signature
            // bytes. The last one ends at byte 57, hence the test for 58 bytes.
            std::size_t at = 2 + (rng() % 14) * 4;
            const std::uint32_t v[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF, 40, 124};
            std::uint32_t x = v[rng() % 8];
            for (int i = 0; i < 4; ++i) f[at + i] = std::uint8_t(x >> (8 * i));
          }
          break;
        case 2:  // cut the file
          f.resize(rng() % f.size());
          break;
        case 3:  // grow it with random bytes
          for (int i = int(rng() % 16); i > 0; --i) f.push_back(std::uint8_t(rng()));
          break;
        default:  // a random byte anywhere in the pixel data of an RLE file
          // Picks one of the last 24 bytes at most. Values 0 to 7 are likely to form escapes,
          // short runs and small deltas, where random bytes would mostly be long runs.
          f[f.size() - 1 - rng() % std::min<std::size_t>(f.size(), 24)] = std::uint8_t(rng() % 8);
          break;
      }
    }
    try {
      Bitmap b = Read(f);
      // Corners and centre: enough to touch the rows' extremes of a large RLE image.
      for (auto [x, y] : {std::pair{0, 0}, std::pair{b.Width() - 1, b.Height() - 1},
                          std::pair{b.Width() / 2, b.Height() / 2}})
        EXPECT_NE(b.Pixel(x, y), clInvalid);
      ++ok;
    } catch (const EInvalidGraphic& e) {
      // The dimensions in this message depend on the mutation, so only its start is compared; any
      // other text must be the general one.
      if (e.Message().rfind("The picture is too large: ", 0) != 0) {
        EXPECT_EQ(e.Message(), kInvalidBitmap);
      }
      ++invalid;
    }
  }
  // Both outcomes must occur, or the loop would have shown nothing about one of them.
  EXPECT_GT(ok, 0);
  EXPECT_GT(invalid, 0);
}

// ---- Files of an independent tool (ImageMagick) ----

class ImageMagick : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves dir_ empty, which TearDown uses to tell that there is no directory to
    // remove.
    if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "convert is missing";
    // Process id and test name keep apart tests that run at the same time.
    dir_ = std::filesystem::temp_directory_path() /
           ("qx_bmp_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // True when the command exits with 0. The arguments are one string for the shell, so the parts
  // must already be separated by spaces.
  bool Convert(const std::string& args) {
    return std::system(("convert " + args + " > /dev/null 2>&1").c_str()) == 0;
  }
  // Binary PPM: a text header, then three bytes per pixel in the order red, green, blue, top row
  // first and without padding. At least one row is needed, since the width comes from rows[0].
  void WritePpm(const std::string& name, const Rows& rows) {
    std::ofstream out(Path(name), std::ios::binary);
    out << "P6\n" << rows[0].size() << " " << rows.size() << "\n255\n";
    for (const auto& row : rows)
      for (TColor c : row) out << char(GetRValue(c)) << char(GetGValue(c)) << char(GetBValue(c));
  }
  Rows ReadPpm(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Exactly one whitespace byte separates the header from the pixels. Reading it with get()
    // matters, as skipping whitespace could also swallow pixel bytes such as 0x0A or 0x20.
    in.get();
    EXPECT_EQ(max, 255);
    Rows rows(static_cast<std::size_t>(h), std::vector<TColor>(static_cast<std::size_t>(w)));
    for (auto& row : rows)
      for (TColor& c : row) {
        unsigned char p[3] = {};
        in.read(reinterpret_cast<char*>(p), 3);
        c = RGB(p[0], p[1], p[2]);
      }
    return rows;
  }
  Bitmap ReadFile(const std::string& name) {
    Bitmap b;
    b.LoadFromFile(Path(name));
    return b;
  }

  std::filesystem::path dir_;
};

// 8 x 3 pixels of 24 different colours with channels 8v + 7: a writer of 5 or 6-bit fields
// stores the same field whether it truncates or scales them.
Rows Colourful() {
  // The factors 37, 53 and 11 are odd, so modulo 32 each gives 24 different values for i below 24.
  // For i = 1 the channels are 5 * 8 + 7 = 47, 21 * 8 + 7 = 175 and 11 * 8 + 7 = 95.
  Rows rows(3, std::vector<TColor>(8));
  for (int i = 0; i < 24; ++i)
    rows[std::size_t(i / 8)][std::size_t(i % 8)] =
        RGB((i * 37) % 32 * 8 + 7, (i * 53) % 32 * 8 + 7, (i * 11) % 32 * 8 + 7);
  return rows;
}

// What 5-5-5 or 5-6-5 pixels read back as.
Rows Truncated(Rows rows, bool sixBitGreen) {
  for (auto& row : rows)
    for (TColor& c : row) c &= sixBitGreen ? 0xF8FCF8 : 0xF8F8F8;
  return rows;
}

TEST_F(ImageMagick, FilesItWritesReadCorrectly) {
  const Rows colours = Colourful();
  const Rows colours565 = Truncated(colours, true), colours555 = Truncated(colours, false);
  Rows few = colours;  // at most 16 colours: written as 4 bits
  for (auto& row : few)
    for (TColor& c : row) c = (c & 0x808080);
  Rows mono(2, std::vector<TColor>(5));
  for (int i = 0; i < 10; ++i) mono[std::size_t(i / 5)][std::size_t(i % 5)] = i % 3 ? K : W;
  WritePpm("colours.ppm", colours);
  WritePpm("few.ppm", few);
  WritePpm("mono.ppm", mono);
  struct Case {
    const char* source;
    const char* options;
    // Header size, depth and compression are what the tool is expected to write; format and pixels
    // are what our reader makes of it.
    std::uint32_t header;
    int bpp;
    std::uint32_t compression;
    PixelFormat format;
    const Rows* pixels;
  };
  const Case cases[] = {
      {"colours.ppm", "BMP3:", 40, 24, 0, PixelFormat::pf24bit, &colours},
      {"colours.ppm", "BMP2:", 12, 24, 0, PixelFormat::pf24bit, &colours},
      {"colours.ppm", "-type palette -compress none BMP3:", 40, 8, 0, PixelFormat::pf8bit, &colours},
      {"colours.ppm", "-type palette -compress RLE BMP3:", 40, 8, 1, PixelFormat::pf8bit, &colours},
      {"few.ppm", "-type palette BMP3:", 40, 4, 0, PixelFormat::pf4bit, &few},
      {"mono.ppm", "-type palette BMP3:", 40, 1, 0, PixelFormat::pf1bit, &mono},
      {"colours.ppm", "-alpha on BMP:", 124, 32, 3, PixelFormat::pf32bit, &colours},
      {"colours.ppm", "-define bmp:subtype=RGB565 BMP:", 124, 16, 3, PixelFormat::pf16bit, &colours565},
      {"colours.ppm", "-define bmp:subtype=RGB555 BMP:", 124, 16, 3, PixelFormat::pf15bit, &colours555},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string out = "out" + std::to_string(n++) + ".bmp";
    // The options end in a format prefix such as "BMP3:", so the output path must follow without a
    // space.
    ASSERT_TRUE(Convert(Path(c.source) + " " + c.options + Path(out)));
    std::ifstream in(Path(out), std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 34u);
    // The file is of the kind meant, so that the case tests what it names.
    EXPECT_EQ(U32At(file, 14), c.header);
    // A core header has 2-byte dimensions, which puts its bit depth at 24 and not 28, and it has
    // no compression field to check.
    if (c.header == 12) {
      EXPECT_EQ(file[24], c.bpp);
    } else {
      EXPECT_EQ(file[28], c.bpp);
      EXPECT_EQ(U32At(file, 30), c.compression);
    }
    Bitmap b = ReadFile(out);
    EXPECT_EQ(b.GetPixelFormat(), c.format);
    EXPECT_EQ(PixelsOf(b), *c.pixels);
  }
}

// What the tool sees is compared with what the bitmap returns, since formats with few colours
// cannot keep the colours set.
TEST_F(ImageMagick, ReadsEveryFormatWeWrite) {
  const Rows colours = Colourful();
  for (PixelFormat pf : {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit,
                         PixelFormat::pf15bit, PixelFormat::pf16bit, PixelFormat::pf24bit,
                         PixelFormat::pf32bit}) {
    SCOPED_TRACE(int(pf));
    Bitmap b(8, 3, pf);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 8; ++x) b.SetPixel(x, y, colours[std::size_t(y)][std::size_t(x)]);
    b.SaveToFile(Path("ours.bmp"));
    ASSERT_TRUE(Convert(Path("ours.bmp") + " -depth 8 " + Path("back.ppm")));
    const Rows seen = ReadPpm("back.ppm");
    const Rows ours = PixelsOf(b);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 8; ++x) {
        TColor a = ours[std::size_t(y)][std::size_t(x)], t = seen[std::size_t(y)][std::size_t(x)];
        if (pf == PixelFormat::pf15bit || pf == PixelFormat::pf16bit) {
          // The tool scales 5 and 6-bit fields to 8 bits its own way: compare the fields.
          const int gBits = pf == PixelFormat::pf16bit ? 6 : 5;
          // Rounds an 8-bit value to the nearest field value. A 5-bit field of 5 may be scaled to
          // 41: (41 * 31 + 127) / 255 is 5 again, the same as our 40 >> 3.
          auto field = [](int v, int bits) { return (v * ((1 << bits) - 1) + 127) / 255; };
          EXPECT_EQ(field(GetRValue(t), 5), GetRValue(a) >> 3) << x << "," << y;
          EXPECT_EQ(field(GetGValue(t), gBits), GetGValue(a) >> (8 - gBits)) << x << "," << y;
          EXPECT_EQ(field(GetBValue(t), 5), GetBValue(a) >> 3) << x << "," << y;
        } else {
          EXPECT_EQ(t, a) << x << "," << y;
        }
      }
  }
}

}  // namespace
}  // namespace qx
