// Damaged and hostile GIF files: each ends in its GIFException, none in a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ReaderTestSupport.h"
#include "gif/GIFReader.h"
#include "gif/LZWDecoder.h"
#include "platform/Exceptions.h"

namespace qx {
namespace {

using namespace readertest;

// Returns the message of the GIFException that ParseGIF raises, or "(no error)" when the file is
// read. The parsed data is dropped, so these tests judge only the outcome. No other exception type
// is caught here: it leaves the function and fails the calling test.
std::string ParseError(const Bytes& file) {
  try {
    ParseGIF(file.data(), file.size());
  } catch (const GIFException& e) {
    return e.Message();
  }
  return "(no error)";
}

// Works on its own copy, so one fixture can serve many cases. Bytes are overwritten in place and
// the length stays the same, which keeps every later offset valid. An offset past the end throws
// std::out_of_range from at() and does not write outside the vector.
Bytes Patched(Bytes file, std::size_t offset, std::initializer_list<int> bytes) {
  for (int b : bytes) file.at(offset++) = std::uint8_t(b);
  return file;
}

// The frame covers the whole w x h screen. The codes are passed on as given, so a caller can
// declare a size that its codes do not fill.
Bytes OneFrame(unsigned w, unsigned h, const Bytes& codes, int minCode = 2) {
  return Concat({Header(w, h, 2), Image(0, 0, w, h, minCode, codes), kTrailer});
}

TEST(GIFReaderDamaged, EveryTruncationIsPrematureEnd) {
  for (const char* name : {"tiny87a.gif", "interlaced8.gif", "localglobal.gif", "extensions.gif",
                           "tablefull.gif"}) {
    const Bytes file = Fixture(name);
    // An empty fixture would skip the inner loop and let the test pass without checking anything.
    ASSERT_FALSE(file.empty()) << name;
    // Runs from the empty file up to the file without its last byte. The last cut shows that a
    // missing trailer alone is already an error.
    for (std::size_t n = 0; n < file.size(); ++n) {
      Bytes cut(file.begin(), file.begin() + n);
      ASSERT_EQ(ParseError(cut), "Premature end of data") << name << " cut at " << n;
    }
  }
}

TEST(GIFReaderDamaged, TableOfDamagedFiles) {
  const Bytes tiny = Fixture("tiny87a.gif");
  const std::size_t trailer = tiny.size() - 1;
  // 6 signature bytes plus 7 of screen descriptor make 13, and 4 entries of 3 bytes make 12, so
  // the image separator sits at offset 25. The frame's width and height follow at image + 5, after
  // the separator and two 16-bit positions.
  const std::size_t image = 13 + 12;  // header, screen descriptor, 4-entry table
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  // Code pairs are {code, bit width}. At minimum code size 2 the literals are 0 to 3, 4 clears, 5
  // ends and 6 is the first free entry. After 4, 0 the entry being built is 6, so 7 is out of
  // reach. After 4, 1, 2, 3 entries 6 and 7 exist and codes are 4 bits wide, so 8 would be
  // accepted but 9 is not. In the size cases 10001 x 10000 is 100,010,000 pixels and over the
  // limit, while 10000 x 10000 meets it exactly and fails later, for lack of data.
  const Case cases[] = {
      {"not a GIF", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, "Invalid GIF signature"},
      {"one wrong letter", Patched(tiny, 2, {'G'}), "Invalid GIF signature"},
      {"version 88a", Patched(tiny, 3, {'8', '8', 'a'}), "Unsupported GIF version"},
      {"version in lower case", Patched(tiny, 3, {'8', '9', 'A'}), "Unsupported GIF version"},
      {"unknown block instead of the trailer", Patched(tiny, trailer, {0x00}), "Unknown GIF block type"},
      {"image separator mistyped", Patched(tiny, image, {0x2D}), "Unknown GIF block type"},
      {"code beyond the table",
       OneFrame(2, 2, PackCodes({{4, 3}, {0, 3}, {7, 3}, {5, 3}})), "Invalid GIF data"},
      {"code beyond the table after it grew",
       OneFrame(3, 3, PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {9, 4}, {5, 4}})), "Invalid GIF data"},
      {"circular entry: first code names the entry being built",
       OneFrame(2, 2, PackCodes({{4, 3}, {6, 3}, {5, 3}})), "Circular decoder table entry"},
      {"circular entry after a clear in mid-stream",
       OneFrame(2, 2, PackCodes({{4, 3}, {1, 3}, {4, 3}, {6, 3}, {5, 3}})), "Circular decoder table entry"},
      {"codes run out", OneFrame(3, 3, PackCodes({{4, 3}, {1, 3}, {1, 3}, {1, 3}})),
       "Decoder bit buffer under-run"},
      {"no code at all: a frame without data", OneFrame(2, 2, {}), "(no error)"},
      {"the end code alone: a frame without data", OneFrame(300, 300, PackCodes({{5, 3}})), "(no error)"},
      {"clear codes, then the end code: a frame without data",
       OneFrame(2, 2, PackCodes({{4, 3}, {4, 3}, {5, 3}})), "(no error)"},
      {"a clear code alone", OneFrame(2, 2, PackCodes({{4, 3}})), "Decoder bit buffer under-run"},
      {"data far too short for the frame", OneFrame(300, 300, LiteralCodes({1, 1, 1}, 2)),
       "Decoder bit buffer under-run"},
      {"end code before the image is complete",
       OneFrame(2, 2, PackCodes({{4, 3}, {1, 3}, {5, 3}})), "Premature end of data"},
      {"minimum code size 0", OneFrame(1, 1, {0}, 0), "Invalid GIF data"},
      {"minimum code size 12", OneFrame(1, 1, {0}, 12), "Invalid GIF data"},
      {"a literal past 255 at minimum code size 9",
       OneFrame(1, 1, PackCodes({{512, 10}, {300, 10}, {513, 10}}), 9), "Invalid GIF data"},
      {"a literal past 255 at minimum code size 11",
       OneFrame(2, 1, PackCodes({{2048, 12}, {1, 12}, {2047, 12}, {2049, 12}}), 11), "Invalid GIF data"},
      {"screen of 65535 x 65535", Patched(tiny, 6, {0xFF, 0xFF, 0xFF, 0xFF}),
       "The picture is too large: 65535 x 65535 pixels (at most 100 million pixels)"},
      {"frame of 65535 x 65535", Patched(tiny, image + 5, {0xFF, 0xFF, 0xFF, 0xFF}),
       "The picture is too large: 65535 x 65535 pixels (at most 100 million pixels)"},
      {"frame of 10001 x 10000", OneFrame(10001, 10000, LiteralCodes({1, 1, 1}, 2)),
       "The picture is too large: 10001 x 10000 pixels (at most 100 million pixels)"},
      {"frame of 10000 x 10000 in a few codes", OneFrame(10000, 10000, LiteralCodes({1, 1, 1}, 2)),
       "Decoder bit buffer under-run"},
      {"frame placed far right on a tall screen",
       Concat({Header(1, 20000, 2), Image(65000, 0, 535, 1, 2, LiteralCodes(Bytes(535, 1), 2)), kTrailer}),
       "The picture is too large: 65535 x 20000 pixels (at most 100 million pixels)"},
      {"application block of 5 bytes",
       Concat({Header(1, 1, 2), Bytes{0x21, 0xFF, 5, 'A', 'B', 'C', 'D', 'E', 0}, kTrailer}),
       "Unsupported Application Extension block size"},
      {"plain text header of 11 bytes",
       Concat({Header(1, 1, 2), Bytes{0x21, 0x01, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kTrailer}),
       "Invalid GIF data"},
      {"plain text without header", Concat({Header(1, 1, 2), Bytes{0x21, 0x01, 0}, kTrailer}),
       "Invalid GIF data"},
      {"frame reaching past 65535",
       Concat({Header(1, 1, 2), Image(65000, 0, 600, 1, 2, LiteralCodes(Bytes(600, 1), 2)), kTrailer}),
       "Invalid image dimensions"},
      {"application block without identifier",
       Concat({Header(1, 1, 2), Bytes{0x21, 0xFF, 0}, kTrailer}),
       "Unsupported Application Extension block size"},
      {"loop count sub-block of 2 bytes",
       Concat({Header(1, 1, 2),
               Bytes{0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 2, 1, 0, 0},
               kTrailer}),
       "Invalid GIF data"},
      {"buffer sub-block of 4 bytes",
       Concat({Header(1, 1, 2),
               Bytes{0x21, 0xFF, 11, 'A', 'N', 'I', 'M', 'E', 'X', 'T', 'S', '1', '.', '0', 4, 2, 0, 0, 0, 0},
               kTrailer}),
       "Invalid GIF data"},
      {"graphic control body of 3 bytes",
       Concat({Header(1, 1, 2), Bytes{0x21, 0xF9, 3, 0, 0, 0, 0}, kTrailer}), "Invalid GIF data"},
      {"graphic control without body",
       Concat({Header(1, 1, 2), Bytes{0x21, 0xF9, 0}, kTrailer}), "Invalid GIF data"},
      {"pixels but no colour table",
       Concat({Header(1, 1, 0), Image(0, 0, 1, 1, 2, LiteralCodes({0}, 2)), kTrailer}),
       "No global or local color table defined"},
      {"no data and no colour table: held with pixels all the same",
       Concat({Header(1, 1, 0), Image(0, 0, 1, 1, 2, {}), kTrailer}), "No global or local color table defined"},
      {"application block of 12 bytes",
       Concat({Header(1, 1, 2),
               Bytes{0x21, 0xFF, 12, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 'X', 3, 1, 0, 0, 0},
               kTrailer}),
       "Unsupported Application Extension block size"},
      {"application block of 255 bytes",
       Concat({Header(1, 1, 2), Bytes{0x21, 0xFF, 255}, Bytes(255, 'A'), Bytes{0}, kTrailer}),
       "Unsupported Application Extension block size"},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rest. Messages are compared in
  // full, and a changed wording in the reader has to be changed here too.
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.file), c.message) << c.name;
}

// Blocks that cost little in the file but much in memory are counted.
TEST(GIFReaderDamaged, FrameAndExtensionCountsAreBounded) {
  // A frame of zero size adds no pixels, so the pixel limit cannot be what refuses the long file
  // below.
  const Bytes emptyFrame = Image(0, 0, 0, 0, 2, {});
  Bytes frames = Header(1, 1, 1);
  for (std::size_t i = 0; i < kMaxGIFFrames; ++i) frames.insert(frames.end(), emptyFrame.begin(), emptyFrame.end());
  // The limit is inclusive: exactly kMaxGIFFrames frames are read, and one more is refused.
  Bytes atLimit = Concat({frames, kTrailer});
  EXPECT_EQ(ParseError(atLimit), "(no error)");
  Bytes beyond = Concat({frames, emptyFrame, kTrailer});
  EXPECT_EQ(ParseError(beyond), "Invalid GIF data");

  // An unknown application block of one-byte sub-blocks: 2 bytes of file per block.
  Bytes app = {0x21, 0xFF, 11, 'Q', 'X', 'T', 'E', 'S', 'T', 'A', 'P', '1', '.', '0'};
  // Together with the 11-byte identifier block this gives the extension kMaxGIFExtensionBlocks + 1
  // sub-blocks.
  for (std::size_t i = 0; i < kMaxGIFExtensionBlocks; ++i) Append(app, {1, 7});
  // The zero length closes the extension properly, so the error comes from the count and not from
  // a file that ends early.
  app.push_back(0);
  EXPECT_EQ(ParseError(Concat({Header(1, 1, 1), app, kTrailer})), "Invalid GIF data");
}

TEST(GIFReaderDamaged, EmptyFramesNeedNoTable) {
  // Neither the header nor the image brings a colour table. With no pixels there is nothing to
  // look up, unlike the 1 x 1 frames above that are refused for the same lack.
  Bytes file = Concat({Header(1, 1, 0), Image(0, 0, 0, 0, 2, PackCodes({{4, 3}, {5, 3}})), kTrailer});
  EXPECT_EQ(ParseError(file), "(no error)");
}

// The most compressible stream there is: a run of one value, each code naming the entry
// being built (one byte longer than the one before), the longest entry once the table is
// full, and an earlier entry of the right length for the tail.
Bytes UniformRunCodes(std::uint64_t n) {
  // For n = 10 the codes are 4, 0, 6, 7, 8, 5: clear, then runs of 1, 2, 3 and 4 bytes, then the
  // end code. Codes up to 7 take 3 bits, and 8 and the final 5 take 4.
  std::vector<std::pair<unsigned, unsigned>> codes = {{4, 3}};
  unsigned width = 3, next = 6;
  bool first = true;
  for (std::uint64_t left = n; left > 0;) {
    unsigned code = next < 4096 ? next : 4095;
    std::uint64_t len = code - 4;  // entry k of a run holds k - 4 bytes
    // The first code after a clear has no predecessor to extend, so it must be a literal. A single
    // byte left also needs the literal, because left + 4 would be 5, the end code.
    if (first || left == 1) code = 0, len = 1;
    else if (len > left) code = unsigned(left) + 4, len = left;  // an entry already there
    codes.push_back({code, width});
    left -= len;
    // This must keep step with the decoder, which adds an entry for each code except the first
    // after a clear. The width grows once next reaches a power of two, as from 3 to 4 bits at 8,
    // and stays at 12 when the table is full.
    if (!first && next < 4096 && ++next == (1u << width) && width < 12) ++width;
    first = false;
  }
  codes.push_back({5, width});
  return PackCodes(codes);
}

TEST(GIFReaderDamaged, SizeBoundNeverRefusesAFrameItsDataCanFill) {
  // Entries up to 4095 used once each cover 1 + 2 + ... + 4091 = 8,370,186 bytes, so only the
  // 9,000,000 run goes on with a full table and repeats code 4095.
  for (std::uint64_t n : {1ull, 2ull, 49ull, 4096ull, 90000ull, 1000000ull, 9000000ull}) {
    const Bytes stream = UniformRunCodes(n);
    // Filled with 1 while the stream decodes to 0, so the count of zeros below shows that every
    // pixel was written.
    std::vector<std::uint8_t> pixels(n, 1);
    DecodeLZW(2, stream.data(), stream.size(), pixels.data(), n);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), std::ptrdiff_t(n)) << n;
    EXPECT_LE(n, MaxLZWPixels(2, stream.size())) << n;
    // ... and is not so loose that a short stream could claim a huge frame.
    EXPECT_LE(MaxLZWPixels(2, stream.size()), n + 8192) << n;
  }
}

// Minimum code sizes above 8 (first codes wider than the pixels need) are read as other
// decoders read them, up to 11, whose first codes are already 12 bits wide.
TEST(GIFReaderDamaged, EveryMinimumCodeSizeUpTo11Decodes) {
  for (int m = 2; m <= kMaxMinCodeSize; ++m) {
    SCOPED_TRACE(m);
    Bytes pixels(5000);  // past a full table: one clear in mid-stream
    // Values stay within 0 to 3, the literals of minimum code size 2, so the same pixels can be
    // coded at each size. The i / 13 term shifts the pattern every 13 pixels.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t((i * 7 + i / 13) % 4);
    const Bytes stream = LiteralCodes(pixels, m);
    std::vector<std::uint8_t> decoded(pixels.size());
    DecodeLZW(m, stream.data(), stream.size(), decoded.data(), decoded.size());
    EXPECT_EQ(Bytes(decoded.begin(), decoded.end()), pixels);
    EXPECT_LE(pixels.size(), MaxLZWPixels(m, stream.size()));
  }
}

// A few thousand mutated copies of valid files: every one is read or refused with a
// GIFException; anything else (another exception, a crash, a sanitizer report) fails.
TEST(GIFReaderDamaged, MutatedFilesOnlyEverRaiseGIFException) {
  const std::vector<Bytes> seeds = {Fixture("tiny87a.gif"), Fixture("interlaced8.gif"),
                                    Fixture("localglobal.gif"), Fixture("extensions.gif"),
                                    Fixture("tablefull.gif")};
  // The fixed seed repeats the same edits from run to run, so a failing round can be reproduced.
  std::mt19937 rng(20261215);
  // Gives 0 to n - 1. The max avoids a division by zero for n = 0, which then yields 0.
  auto below = [&](std::size_t n) { return std::size_t(rng() % std::max<std::size_t>(n, 1)); };
  int read = 0, refused = 0;
  for (int round = 0; round < 4000; ++round) {
    Bytes file = seeds[round % seeds.size()];
    const int edits = 1 + int(below(4));
    // Cutting or erasing can leave the file empty. The loop stops there, since the other edits
    // need an existing byte to index. The empty file is still parsed.
    for (int e = 0; e < edits && !file.empty(); ++e) {
      switch (below(6)) {
        case 0: file[below(file.size())] = std::uint8_t(rng()); break;
        case 1: file[below(file.size())] ^= std::uint8_t(1u << below(8)); break;
        case 2: file[below(file.size())] = below(2) ? 0x00 : 0xFF; break;
        // The new size is below the old one, so this only shortens, possibly to nothing.
        case 3: file.resize(below(file.size())); break;
        case 4: file.insert(file.begin() + below(file.size()), std::uint8_t(rng())); break;
        case 5: file.erase(file.begin() + below(file.size())); break;
      }
    }
    try {
      ParseGIF(file.data(), file.size());
      ++read;
    } catch (const GIFException&) {
      ++refused;
    }
  }
  // Both outcomes must occur. If all copies were refused, or none, the edits would be exercising
  // just one side of the reader.
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace qx
