// The GIF writer: whole files byte for byte, the sub-block writer, the LZW encoder against a
// plain map-based encoder, code-size growth and table clears, and the run-length encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "GifTestSupport.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFMessages.h"
#include "gif/GIFPalettes.h"
#include "gif/GIFSubImage.h"
#include "gif/GIFWriter.h"

namespace qx {
namespace {

using namespace giftest;

void Add(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(std::uint8_t(b));
}
// GIF stores its 16-bit fields low byte first, so a width of 340 (0x154) becomes 0x54, 0x01.
void AddWord(Bytes& out, int v) { Add(out, {v & 0xFF, (v >> 8) & 0xFF}); }
void AddText(Bytes& out, const char* s) { out.insert(out.end(), s, s + std::strlen(s)); }

// Red varies slowest and blue fastest, in steps of 51 from 0 to 255. Entry 180 is 180 / 36 * 51 =
// 255 in red and 0 in the others. The 216 entries take 648 bytes; zeros fill the rest up to 768,
// the size of a 256-entry table.
Bytes CubeTable() {
  Bytes t;
  for (int i = 0; i < 216; ++i) Add(t, {i / 36 * 51, i / 6 % 6 * 51, i % 6 * 51});
  t.resize(768, 0);
  return t;
}

// The program's animation: frame 0 with the looping extension and a delay of 30, every
// further frame with a delay of 30.
void AddProgramFrame(TGIFImage& gif, const Bitmap& picture) {
  int index = gif.AddFrame(picture);
  TGIFSubImage* frame = gif.FrameList().ItemAt(index);
  // The loop extension goes in ahead of the graphic control extension, because the expected bytes
  // hold the two in that order.
  if (index == 0) {
    auto loop = std::make_unique<TGIFAppExtNSLoop>(frame);
    loop->LoopCount = 0;
    frame->ExtensionList().Append(std::move(loop));
  }
  auto gce = std::make_unique<TGIFGraphicControlExtension>(frame);
  gce->SetDelayTime(30);
  frame->ExtensionList().Append(std::move(gce));
}

// Collects the pixels row by row from the top as cube indices, the order in which a frame that is
// not interlaced feeds the encoder.
Bytes CubePixels(const Bitmap& b) {
  Bytes pixels;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) pixels.push_back(std::uint8_t(CubeIndex(b.Pixel(x, y))));
  return pixels;
}

TEST(GIFWriter, ProgramAnimationByteForByte) {
  struct Case {
    // The 340 case needs both bytes of the size words and fills many sub-blocks, while 1 x 1
    // yields the shortest code stream a picture can have.
    int width, height;
  } cases[] = {{1, 1}, {23, 17}, {340, 340}};
  for (const Case& c : cases) {
    Bitmap first = Gradient(c.width, c.height, 0);
    Bitmap second = Gradient(c.width, c.height, 5);
    TGIFImage gif;
    AddProgramFrame(gif, first);
    AddProgramFrame(gif, second);

    Bytes want;
    AddText(want, "GIF89a");
    AddWord(want, c.width);
    AddWord(want, c.height);
    // 0x77 has the top bit clear, so no global table follows the screen descriptor; the resolution
    // and size fields both hold 7. Background index and aspect ratio are 0.
    Add(want, {0x77, 0x00, 0x00});
    const Bytes table = CubeTable();
    int frameNo = 0;
    for (const Bitmap* picture : {&first, &second}) {
      if (frameNo++ == 0) {
        Add(want, {0x21, 0xFF, 0x0B});
        AddText(want, "NETSCAPE2.0");
        Add(want, {0x03, 0x01, 0x00, 0x00, 0x00});
      }
      // The delay is the word 0x1E, 0x00, which is the 30 set in AddProgramFrame. The flags byte
      // and the transparent index stay 0.
      Add(want, {0x21, 0xF9, 0x04, 0x00, 0x1E, 0x00, 0x00, 0x00});
      Add(want, {0x2C, 0, 0, 0, 0});
      AddWord(want, c.width);
      AddWord(want, c.height);
      // The top bit announces a local table and the low bits hold 7, which means 2^(7+1) = 256
      // entries.
      Add(want, {0x87});
      want.insert(want.end(), table.begin(), table.end());
      Add(want, {0x08});
      Bytes data = Blocked(ReferenceLZW(CubePixels(*picture), 8));
      want.insert(want.end(), data.begin(), data.end());
    }
    Add(want, {0x3B});
    EXPECT_EQ(Saved(gif), want) << c.width << " x " << c.height;
  }
}

TEST(GIFWriter, OnePixelFrameIsClearPixelEnd) {
  TGIFImage gif;
  gif.AddFrame(Picture24(1, 1, [](int, int) { return RGB(255, 0, 0); }));  // cube entry 180
  Bytes file = Saved(gif);
  // 87a: no extensions; then the screen, descriptor, the 256-entry table.
  ASSERT_EQ(file.size(), 6 + 7 + 10 + 768 + 1 + 5 + 1 + 1u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
  // Codes are packed from the lowest bit up: clear (256), the pixel (180), end (257). Their 27
  // bits need four bytes, the last one padded with zero bits.
  const std::uint32_t bits = 256u | (180u << 9) | (257u << 18);  // 27 bits, 9 per code
  // The last eight bytes are the code size, the sub-block length 4, the four data bytes, the block
  // terminator and the file trailer.
  const Bytes tail(file.end() - 8, file.end());
  EXPECT_EQ(tail, (Bytes{0x08, 0x04, std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16),
                         std::uint8_t(bits >> 24), 0x00, 0x3B}));
}

TEST(GIFWriter, TwoColourTableUsesCodeSizeTwo) {
  Bitmap mono(5, 3, PixelFormat::pf1bit);
  mono.SetPixel(1, 1, clWhite);
  TGIFImage gif;
  gif.AddFrame(mono);
  Bytes file = Saved(gif);
  Bytes want;
  AddText(want, "GIF87a");
  Add(want, {5, 0, 3, 0, 0x00, 0, 0});
  Add(want, {0x2C, 0, 0, 0, 0, 5, 0, 3, 0, 0x80});
  Add(want, {0, 0, 0, 255, 255, 255});
  // One bit per pixel would do for two colours, but GIF allows no LZW code size below 2.
  Add(want, {0x02});
  ASSERT_GT(file.size(), want.size());
  EXPECT_EQ(Bytes(file.begin(), file.begin() + std::ptrdiff_t(want.size())), want);
  // Decoding starts at the code size byte, the last byte of the expected prefix. DecodeImageData
  // moves the position past the image data, so the trailer must be found there afterwards.
  std::size_t at = want.size() - 1;
  DecodedImage image = DecodeImageData(file, at);
  // The white pixel at (1, 1) in rows of 5 is at index 1 * 5 + 1 = 6.
  EXPECT_EQ(image.pixels, (Bytes{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(image.endSeen);
  EXPECT_EQ(file.at(at), 0x3B);
}

// A frame of zero size is written whole, its code stream the end code alone, so that its
// extensions are read again as its own and not as the next image's.
TEST(GIFWriter, FramesOfZeroSizeKeepTheirDescriptor) {
  Bitmap mono(5, 3, PixelFormat::pf1bit);
  TGIFImage gif;
  gif.AddFrame(mono);
  auto empty = std::make_unique<TGIFSubImage>(&gif);
  empty->SetBounds(3, 1, 0, 0);
  // The unique_ptr is empty once AddFrame has taken it, so the extension added afterwards needs
  // this plain pointer to reach the frame.
  TGIFSubImage* raw = empty.get();
  gif.AddFrame(std::move(empty));
  auto gce = std::make_unique<TGIFGraphicControlExtension>(raw);
  gce->SetDelayTime(12);
  gce->SetTransparentColorFlag(true);
  gce->SetTransparentColorIndex(1);
  raw->ExtensionList().Append(std::move(gce));
  auto tabled = std::make_unique<TGIFSubImage>(&gif);
  tabled->SetBounds(1, 2, 4, 0);
  tabled->SetInterlaced(true);
  for (int c = 0; c < 3; ++c) tabled->LocalColors().Add(RGB(c, 10 + c, 20 + c));
  gif.AddFrame(std::move(tabled));

  const Bytes file = Saved(gif);
  // The sum covers signature, screen descriptor, image descriptor and frame 0's two-entry table of
  // 6 bytes. Decoding frame 0 then leaves the position at the first byte of the empty frame's
  // extension.
  std::size_t at = 6 + 7 + 10 + 6;  // frame 0's code size byte
  DecodeImageData(file, at);
  Bytes want;
  Add(want, {0x21, 0xF9, 0x04, 0x01, 12, 0, 1, 0x00});
  Add(want, {0x2C, 3, 0, 1, 0, 0, 0, 0, 0, 0x00});
  // With code size 2 the clear code is 4 and the end code 5, each sent with 3 bits. The end code
  // alone makes the single data byte 0x05.
  Add(want, {0x02, 0x01, 0x05, 0x00});
  // A local table's packed fields as for any frame (the interlace bit cleared).
  Add(want, {0x2C, 1, 0, 2, 0, 4, 0, 0, 0, 0x81});
  // Table sizes are powers of two, so three colours are padded with a black entry to four,
  // matching the size field 1 in 0x81 (2^(1+1) = 4).
  Add(want, {0, 10, 20, 1, 11, 21, 2, 12, 22, 0, 0, 0});
  Add(want, {0x02, 0x01, 0x05, 0x00});
  Add(want, {0x3B});
  EXPECT_EQ(Bytes(file.begin() + std::ptrdiff_t(at), file.end()), want);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
}

TEST(GIFWriter, TableOf216IsPaddedTo256) {
  TGIFImage gif;
  gif.PaletteMode = pmNone;
  // Column x takes palette entry x, so each row holds all 216 colours once and the frame's table
  // must end up with 216 entries.
  gif.AddFrame(Picture24(216, 2, [](int x, int) { return NetscapePalette()[std::size_t(x)]; }));
  const TGIFSubImage* frame = gif.FrameList().ItemAt(0);
  ASSERT_EQ(frame->LocalColors().Count(), 216);
  Bytes file = Saved(gif);
  const std::size_t descriptor = 6 + 7;
  EXPECT_EQ(file.at(10), 0x77);
  EXPECT_EQ(file.at(descriptor + 9), 0x87);
  EXPECT_EQ(Bytes(file.begin() + descriptor + 10, file.begin() + descriptor + 10 + 768), CubeTable());
  EXPECT_EQ(file.at(descriptor + 10 + 768), 0x08);
}

// The LZW data of a single row of n pseudo-random pixels.
Bytes RandomRow(int n, std::uint32_t seed, int colors) {
  // The seed is a private copy that advances with each pixel, so equal arguments give the same row
  // on every run. Values stay within 0 to colors - 1.
  Bytes p;
  for (int i = 0; i < n; ++i) p.push_back(std::uint8_t(NextRandom(seed) % std::uint32_t(colors)));
  return p;
}

TEST(GIFWriter, DataOfExactly255BytesIsOneFullBlock) {
  // Find a row whose code stream is exactly 255 bytes long.
  Bytes pixels;
  for (std::uint32_t seed = 1; seed < 50 && pixels.empty(); ++seed)
    for (int n = 150; n < 260; ++n) {
      // A length of 255 bytes takes, for example, 226 codes of 9 bits: 2034 bits, rounded up to
      // 255 bytes. That is the clear code, the end code and 224 codes between them, hence the
      // range tried for n.
      Bytes row = RandomRow(n, seed, 256);
      if (ReferenceLZW(row, 8).size() == 255) {
        pixels = row;
        break;
      }
    }
  // If the search finds no such row, the test stops here instead of encoding nothing.
  ASSERT_FALSE(pixels.empty());
  MemoryStream out;
  TLZWEncoder encoder;
  encoder.Encode(out, 8, 256, pixels.data(), false, 1, int(pixels.size()));
  const Bytes& data = out.Data();
  // Code size, length byte, 255 data bytes and one terminator. An additional empty block after the
  // full one would make the data a byte longer and end the image early for a reader.
  ASSERT_EQ(data.size(), 1 + 1 + 255 + 1u);
  EXPECT_EQ(data[0], 8);
  EXPECT_EQ(data[1], 255);
  EXPECT_EQ(data.back(), 0);
  EXPECT_EQ(Bytes(data.begin() + 2, data.end() - 1), ReferenceLZW(pixels, 8));
}

TEST(GIFWriter, FullTableClearsAfterCode4094AndRestartsAtInitialSize) {
  Bytes pixels = RandomRow(20000, 7, 256);
  MemoryStream out;
  TLZWEncoder encoder;
  encoder.Encode(out, 8, 256, pixels.data(), false, 1, int(pixels.size()));
  std::size_t at = 0;
  DecodedImage image = DecodeImageData(out.Data(), at);
  EXPECT_EQ(image.pixels, pixels);
  EXPECT_TRUE(image.endSeen);
  ASSERT_EQ(image.codes.front().value, 256);
  // The first clear after the start: 3838 data codes hand out codes 258..4094, the next
  // code would be 4095, so the clear follows, sent with 12 bits.
  std::size_t second = 0;
  for (std::size_t i = 1; i < image.codes.size(); ++i)
    if (image.codes[i].value == 256) {
      second = i;
      break;
    }
  // The index stays 0 when no further clear code turns up, and the accesses to second - 1 below
  // would then run off the front of the vector.
  ASSERT_GT(second, 0u);
  // The first data code after a clear adds no string and each later one adds one, so 3838 codes
  // add 3837 strings, numbered 258 to 258 + 3836 = 4094.
  EXPECT_EQ(second - 1, 3838u);
  EXPECT_EQ(image.codes[second].width, 12);
  EXPECT_EQ(image.codes[second - 1].width, 12);
  // After a clear both sides return to 9 bits, one more than the code size, since only codes up to
  // 257 are defined at that point.
  EXPECT_EQ(image.codes[second + 1].width, 9);
  int largest = 0;
  for (const Code& c : image.codes) largest = std::max(largest, c.value);
  EXPECT_LE(largest, 4094);
}

TEST(GIFWriter, LZWMatchesPlainEncoder) {
  struct Case {
    const char* what;
    int bits;
    Bytes pixels;
  };
  std::vector<Case> cases;
  cases.push_back({"2 colours random", 1, RandomRow(5000, 3, 2)});
  cases.push_back({"4 colours random", 2, RandomRow(5000, 4, 4)});
  cases.push_back({"16 colours random", 4, RandomRow(30000, 5, 16)});
  cases.push_back({"256 colours random", 8, RandomRow(60000, 6, 256)});
  // Every code size, each long enough for several clears and many written chunks.
  for (int bits = 1; bits <= 8; ++bits)
    cases.push_back({"every code size", bits, RandomRow(70000, std::uint32_t(40 + bits), 1 << bits)});
  // Noise over a few colours (a dithered picture's kind of data) and a slow ramp.
  Bytes noisy, ramp;
  std::uint32_t n = 17;
  // Values run from 100 to 110: five noise steps on a base that moves every 3000 pixels through
  // seven levels, so the common strings keep changing.
  for (int i = 0; i < 90000; ++i) noisy.push_back(std::uint8_t(100 + NextRandom(n) % 5 + (i / 3000) % 7));
  // The last value is 89999 / 353 = 254, so the ramp never wraps around.
  for (int i = 0; i < 90000; ++i) ramp.push_back(std::uint8_t(i / 353));
  cases.push_back({"noise over a few colours", 8, noisy});
  cases.push_back({"ramp", 8, ramp});
  // Each new string is one pixel longer than the last, and the encoder keeps using a code that the
  // decoder has only just been able to define.
  cases.push_back({"one colour", 8, Bytes(100000, 42)});
  Bytes runs;
  std::uint32_t s = 9;
  while (runs.size() < 80000) runs.insert(runs.end(), NextRandom(s) % 300, std::uint8_t(NextRandom(s) % 216));
  cases.push_back({"runs", 8, runs});
  cases.push_back({"single pixel", 8, Bytes{7}});
  // A photograph's kind of frame on the cube: smooth shading with a little noise, six levels
  // a channel, so runs of one colour broken at the levels' edges (many strings end in the
  // same pixel, whose keys get consecutive codes).
  Bytes photo;
  std::uint32_t grain = 23;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      // Adds noise of -4 to 4 and maps the brightness to a cube level. Without noise, 128 gives
      // 128 / 51.2 = 2.5, cut to level 2.
      auto level = [&](double v) { return std::clamp(int((v + double(NextRandom(grain) % 9) - 4) / 51.2), 0, 5); };
      const int r = level(128 + 100 * std::sin(x / 37.0) * std::cos(y / 23.0));
      const int g = level(90 + 0.5 * x + 40 * std::sin((x + y) / 19.0));
      const int b = level(200 - 0.6 * y);
      photo.push_back(std::uint8_t(36 * r + 6 * g + b));
    }
  cases.push_back({"shaded picture on the cube", 8, photo});
  for (const Case& c : cases) {
    MemoryStream out;
    TLZWEncoder encoder;
    encoder.Encode(out, c.bits, 1 << c.bits, c.pixels.data(), false, 1, int(c.pixels.size()));
    // The leading byte is the code size, raised to 2 for the one-bit cases; the sub-blocks follow
    // it.
    Bytes want = {std::uint8_t(std::max(c.bits, 2))};
    Bytes blocks = Blocked(ReferenceLZW(c.pixels, c.bits));
    want.insert(want.end(), blocks.begin(), blocks.end());
    EXPECT_EQ(out.Data(), want) << c.what;
  }
}

// Interlaced, the rows go through the encoder in pass order as one string of pixels.
TEST(GIFWriter, InterlacedLZWMatchesPlainEncoderOnPassOrder) {
  // Small heights leave passes without rows: height 1 uses only the first pass, height 2 only the
  // first and the last.
  for (int height : {1, 2, 5, 9, 211}) {
    const int width = 300;
    const Bytes pixels = RandomRow(width * height, std::uint32_t(height), 256);
    Bytes ordered;
    for (int pass = 0; pass < 4; ++pass) {
      static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int y = kStart[pass]; y < height; y += kStep[pass])
        ordered.insert(ordered.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
    }
    MemoryStream out;
    TLZWEncoder encoder;
    // The pixels are handed over in plain row order; reordering them into passes is the encoder's
    // work, and the expected data is built from the reordered copy.
    encoder.Encode(out, 8, 256, pixels.data(), true, height, width);
    Bytes want = {8};
    Bytes blocks = Blocked(ReferenceLZW(ordered, 8));
    want.insert(want.end(), blocks.begin(), blocks.end());
    EXPECT_EQ(out.Data(), want) << height;
  }
}

// A pixel past the colour table raises "Color not in color table", wherever it lies.
TEST(GIFWriter, PixelPastTheColourTableIsRefused) {
  struct Case {
    const char* what;
    bool interlace;
    int width, height;
    std::size_t at;
  } cases[] = {{"first pixel", false, 100, 50, 0},
               {"second pixel", false, 100, 50, 1},
               {"far into the frame", false, 100, 50, 4321},
               {"last pixel", false, 100, 50, 4999},
               {"interlaced, a late row", true, 100, 50, 100 * 7 + 3}};
  for (const Case& c : cases) {
    Bytes pixels = RandomRow(c.width * c.height, 5, 16);
    // A table of 16 colours has the indices 0 to 15, so 16 is the smallest value that must be
    // refused. In the interlaced case it sits in row 7, which is sent only in the last pass.
    pixels[c.at] = 16;
    MemoryStream out;
    TLZWEncoder encoder;
    try {
      encoder.Encode(out, 4, 16, pixels.data(), c.interlace, c.height, c.width);
      // ADD_FAILURE records the miss without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const GIFException& e) {
      EXPECT_EQ(e.Message(), "Color not in color table") << c.what;
    }
  }
}

// Every colour count below 256: a frame whose pixels all lie within the table (its last
// colour among them) is encoded as the plain encoder does, and one pixel at or past the
// table, wherever it lies, is refused.
TEST(GIFWriter, PixelsAreCheckedAgainstEveryColourCount) {
  const int width = 100, height = 50;
  // The positions lie on both sides of offsets 8 and 16, far inside the frame, and at the start
  // and end of its last eight pixels.
  const std::size_t positions[] = {0, 1, 7, 8, 9, 15, 16, 4321, 4992, 4999};
  for (int colors : {1, 2, 3, 100, 127, 128, 129, 130, 200, 216, 254, 255}) {
    // Finds the smallest width that holds the colour count: 3 colours need 2 bits, 128 need 7 and
    // 129 need 8. A count of 1 keeps 1 bit.
    int bits = 1;
    while ((1 << bits) < colors) ++bits;
    Bytes pixels = RandomRow(width * height, std::uint32_t(colors), colors);
    // Puts the highest valid index into the data for certain, so a check that refused it by being
    // off by one would fail here.
    pixels[77] = std::uint8_t(colors - 1);
    {
      MemoryStream out;
      TLZWEncoder encoder;
      encoder.Encode(out, bits, colors, pixels.data(), false, height, width);
      const int codeSize = bits < 2 ? 2 : bits;
      Bytes want = {std::uint8_t(codeSize)};
      Bytes blocks = Blocked(ReferenceLZW(pixels, codeSize));
      want.insert(want.end(), blocks.begin(), blocks.end());
      EXPECT_EQ(out.Data(), want) << colors << " colours";
    }
    for (std::size_t at : positions) {
      for (int value : {colors, 255}) {
        if (value < colors) continue;
        // Each round starts from the valid pixels again, so the error can come only from the one
        // value changed.
        Bytes bad = pixels;
        bad[at] = std::uint8_t(value);
        MemoryStream out;
        TLZWEncoder encoder;
        try {
          encoder.Encode(out, bits, colors, bad.data(), false, height, width);
          ADD_FAILURE() << colors << " colours, " << value << " at " << at << ": no error";
        } catch (const GIFException& e) {
          EXPECT_EQ(e.Message(), "Color not in color table") << colors << " colours, at " << at;
        }
      }
    }
  }
}

TEST(GIFWriter, HashTableProbeSequence) {
  THashTable table;
  EXPECT_EQ(THashTable::HomeSlot(0), 0);
  // The slot is the key xor itself shifted right by 4, modulo 8009. Here that is 0x13171 = 78193,
  // which leaves 6112.
  EXPECT_EQ(THashTable::HomeSlot(0x12345), (0x12345 ^ 0x1234) % 8009);
  // Keys that share a home slot are all found again, and absent keys are not.
  std::vector<std::uint32_t> keys;
  // Below 2^19 the mixed value key ^ (key >> 4) takes each number once, so at least 65 keys there
  // share this slot. The 40 wanted are found well before 0xFFFFE, which is therefore truly absent
  // in the lookup below.
  for (std::uint32_t k = 0; keys.size() < 40; ++k)
    if (THashTable::HomeSlot(k) == THashTable::HomeSlot(0x100)) keys.push_back(k);
  for (std::size_t i = 0; i < keys.size(); ++i) table.Insert(keys[i], int(258 + i));
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(table.Lookup(keys[i]), int(258 + i));
  EXPECT_EQ(table.Lookup(0xFFFFE), -1);
  table.Clear();
  EXPECT_EQ(table.Lookup(keys[0]), -1);
}

// The encoder's string table answers every lookup as THashTable does, through fills up
// to the encoder's 3837 keys and clears.
TEST(GIFWriter, StringTableAgreesWithTheHashTable) {
  THashTable reference;
  TLZWStringTable table;
  std::uint32_t seed = 21;
  int entries = 0, found = 0, clears = 0;
  for (int step = 0; step < 60000; ++step) {
    // Most prefixes come from a small range so that keys repeat and are found, while some spread
    // up to 4094, the largest code the encoder hands out.
    const std::uint32_t prefix = NextRandom(seed) % (NextRandom(seed) % 4 == 0 ? 4095u : 300u);
    const std::uint32_t key = (prefix << 8) | (NextRandom(seed) % 24);
    const int want = reference.Lookup(key);
    // The run stops at the first difference, because both tables are filled according to this
    // answer and later steps would mean nothing.
    ASSERT_EQ(table.Find(key), want) << step;
    if (want >= 0) {
      ++found;
    } else if (entries == 3837) {
      reference.Clear();
      table.Clear();
      entries = 0;
      ++clears;
    } else {
      // Codes start after clear (256) and end (257). With entries at most 3836 here, the last code
      // is 4094.
      const int code = 258 + entries++;
      reference.Insert(key, code);
      table.Insert(key, code);
    }
  }
  // These counts prove that the random keys reached both the hits and the clears; otherwise the
  // comparison could pass without testing them.
  EXPECT_GT(found, 1000);
  EXPECT_GT(clears, 2);
}

TEST(GIFWriter, InterlacedFrameIsWrittenInPassOrder) {
  TGIFImage gif;
  for (int i = 0; i < 4; ++i) gif.GlobalColorMap().Add(RGB(i * 80, 0, 0));
  auto frame = std::make_unique<TGIFSubImage>(&gif);
  frame->SetBounds(0, 0, 3, 11);
  frame->SetInterlaced(true);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 3; ++x) frame->SetPixel(x, y, std::uint8_t(y % 4));
  gif.AddFrame(std::move(frame));
  Bytes file = Saved(gif);
  EXPECT_EQ(file.at(10), 0x91);  // global table, resolution 1, size 1
  // The signature and screen descriptor take 13 bytes and the four global colours 12.
  const std::size_t descriptor = 13 + 12;
  // Only the interlace bit is set: the frame has no table of its own and uses the global one.
  EXPECT_EQ(file.at(descriptor + 9), 0x40);
  std::size_t at = descriptor + 10;
  DecodedImage image = DecodeImageData(file, at);
  Bytes want;
  // For 11 rows the passes are 0 and 8, then 4, then 2, 6 and 10, then the odd rows.
  for (int row : {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9}) want.insert(want.end(), 3, std::uint8_t(row % 4));
  EXPECT_EQ(image.pixels, want);
}

TEST(GIFWriter, RunLengthEncoderWritesAValidStream) {
  struct Case {
    const char* what;
    int bits;
    Bytes pixels;
  };
  Bytes runs;
  std::uint32_t s = 11;
  while (runs.size() < 50000) runs.insert(runs.end(), NextRandom(s) % 700 + 1, std::uint8_t(NextRandom(s) % 256));
  std::vector<Case> cases = {{"runs", 8, runs},
                             {"random 2 colours", 1, RandomRow(3000, 2, 2)},
                             {"one long run", 4, Bytes(70000, 3)},
                             {"random 256", 8, RandomRow(9000, 8, 256)}};
  for (const Case& c : cases) {
    MemoryStream out;
    TRLEEncoder encoder;
    encoder.Encode(out, c.bits, 1 << c.bits, c.pixels.data(), false, 1, int(c.pixels.size()));
    std::size_t at = 0;
    // The codes may differ from those of an LZW encoder, so the result is judged by decoding it:
    // same pixels, end code seen, and nothing left after the terminator.
    DecodedImage image = DecodeImageData(out.Data(), at);
    EXPECT_EQ(image.pixels, c.pixels) << c.what;
    EXPECT_TRUE(image.endSeen) << c.what;
    EXPECT_EQ(at, out.Data().size()) << c.what;
  }
  // Runs are coded by growing run codes: far fewer codes than pixels.
  MemoryStream out;
  TRLEEncoder encoder;
  Bytes flat(10000, 1);
  encoder.Encode(out, 8, 256, flat.data(), false, 1, int(flat.size()));
  // One 9-bit code per pixel would take about 11250 bytes.
  EXPECT_LT(out.Data().size(), 1000u);
}

TEST(GIFWriter, EmptyContainerHasNoVersion) {
  TGIFImage gif;
  MemoryStream out;
  try {
    gif.SaveToStream(out);
    FAIL() << "no error";
  } catch (const GIFException& e) {
    EXPECT_EQ(e.Message(), "Unsupported GIF version");
  }
  // The error must come before the first byte, so that a failed save leaves the stream untouched.
  EXPECT_TRUE(out.Data().empty());
}

TEST(GIFWriter, VersionFollowsExtensionsAndSortedTables) {
  TGIFImage gif;
  gif.AddFrame(Gradient(4, 4));
  Bytes plain = Saved(gif);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 6), "GIF87a");
  // The sort flag belongs to version 89a, so setting it changes the signature although the frame
  // has no extension.
  gif.FrameList().ItemAt(0)->LocalColors().SetSorted(true);
  Bytes sorted = Saved(gif);
  EXPECT_EQ(std::string(sorted.begin(), sorted.begin() + 6), "GIF89a");
  EXPECT_EQ(sorted.at(13 + 9), 0x80 | 0x20 | 0x07);
}

TEST(GIFWriter, PixelOutsideTheTableStopsTheWrite) {
  TGIFImage gif;
  Bitmap mono(4, 1, PixelFormat::pf1bit);
  gif.AddFrame(mono);
  // The one-bit picture has indices 0 and 1; 2 is the first value past its table.
  gif.FrameList().ItemAt(0)->SetPixel(2, 0, 2);
  MemoryStream out;
  try {
    gif.SaveToStream(out);
    FAIL() << "no error";
  } catch (const GIFException& e) {
    EXPECT_EQ(e.Message(), "Color not in color table");
  }
}

// A stream that refuses to write beyond a limit.
class FullDisk : public MemoryStream {
 public:
  explicit FullDisk(std::size_t limit) : limit_(limit) {}
  std::size_t Write(const void* buffer, std::size_t count) override {
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge
    // number if the data were longer than the limit.
    std::size_t room = limit_ > Data().size() ? limit_ - Data().size() : 0;
    return MemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  std::size_t limit_;
};

TEST(GIFWriter, StreamErrorsPassThroughAndCloseTheStage) {
  TGIFImage sample;
  sample.AddFrame(Gradient(40, 30));
  const std::size_t size = Saved(sample).size();
  // The limits fail at the first byte, inside the 6-byte signature, in the image data (which
  // starts after 792 bytes of headers, table and code size) and at the trailer.
  for (std::size_t limit : {std::size_t(0), std::size_t(5), std::size_t(800), size - 1}) {
    TGIFImage gif;
    gif.AddFrame(Gradient(40, 30));
    std::vector<std::pair<TProgressStage, int>> stages;
    gif.OnProgress = [&](const void*, TProgressStage stage, int percent, const std::string& message) {
      if (message == "Saving...") stages.push_back({stage, percent});
    };
    FullDisk disk(limit);
    EXPECT_THROW(gif.SaveToStream(disk), EWriteError) << limit;
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front().first, psStarting);
    // Progress must be closed even when the write throws, and with 0 percent, so a listener can
    // tell it from a finished save, which ends with 100.
    EXPECT_EQ(stages.back(), std::make_pair(psEnding, 0));
  }
}

TEST(GIFWriter, ProgressReportsEachFrame) {
  TGIFImage gif;
  for (int i = 0; i < 3; ++i) gif.AddFrame(Gradient(8, 8, i));
  std::vector<std::pair<TProgressStage, int>> stages;
  gif.OnProgress = [&](const void*, TProgressStage stage, int percent, const std::string& message) {
    if (message == "Saving...") stages.push_back({stage, percent});
  };
  Saved(gif);
  // Percentages are rounded to the nearest whole number: two of three frames give 66.7, reported
  // as 67.
  EXPECT_EQ(stages, (std::vector<std::pair<TProgressStage, int>>{
                        {psStarting, 0}, {psRunning, 33}, {psRunning, 67}, {psRunning, 100}, {psEnding, 100}}));
}

TEST(GIFWriter, SubBlockWriterNeverWritesAnEmptyBlock) {
  // The lengths lie around one and two full blocks of 255 bytes, where a spare empty block would
  // most easily appear. It would read as the terminator and cut the image short.
  for (std::size_t n : {0u, 1u, 254u, 255u, 256u, 510u, 511u}) {
    MemoryStream out;
    {
      // The inner scope destroys the writer before the output is compared, so the test sees the
      // stream as the writer finally leaves it.
      TGIFWriter writer(out);
      Bytes data(n, 0xAB);
      writer.WriteBuffer(data.data(), data.size());
    }
    Bytes want = n ? Blocked(Bytes(n, 0xAB)) : Bytes{0};
    want.pop_back();  // the terminator is the encoder's
    EXPECT_EQ(out.Data(), want) << n;
  }
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

using namespace giftest;

TEST(GIFWriter, GlobalTableSizeFieldMatchesTheEntriesWritten) {
  // A 2-colour global table with a 16-colour local table: the header's size field must
  // announce the 2 entries that follow, not the local table's 16.
  TGIFImage gif;
  gif.GlobalColorMap().Add(clBlack);
  gif.GlobalColorMap().Add(clWhite);
  Bitmap sixteen(4, 4, PixelFormat::pf4bit);
  gif.AddFrame(sixteen);
  // This frame brings no colours of its own and so depends on the global table.
  auto plain = std::make_unique<TGIFSubImage>(&gif);
  plain->SetBounds(0, 0, 4, 4);
  gif.AddFrame(std::move(plain));
  Bytes file = Saved(gif);
  EXPECT_EQ(file.at(10), 0x80 | 0x30 | 0x00);  // resolution from the 16-colour table
  // The two entries take 6 bytes after the 13 of signature and screen. A size field announcing 16
  // entries would make a reader take 48 bytes and swallow this descriptor.
  EXPECT_EQ(file.at(13 + 6), 0x2C);             // the first descriptor right after 2 entries
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

TEST(GIFWriter, HomeSlotIsTheRemainderForEveryKey) {
  int wrong = 0;
  // Twenty bits cover every key made of a 12-bit prefix and an 8-bit pixel. Mismatches are counted
  // and checked once, instead of a million separate expectations.
  for (std::uint32_t key = 0; key < (1u << 20); ++key)
    wrong += THashTable::HomeSlot(key) != int((key ^ (key >> 4)) % 8009);
  EXPECT_EQ(wrong, 0);
  // The largest 32-bit key shows that the arithmetic stays unsigned beyond the encoder's own
  // range.
  EXPECT_EQ(THashTable::HomeSlot(0xFFFFFFFFu), int((0xFFFFFFFFu ^ 0x0FFFFFFFu) % 8009));
}

}  // namespace
}  // namespace qx
