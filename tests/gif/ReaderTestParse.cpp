// The GIF reader's parse of hand-made files: structure, tables, interlacing, extensions.
#include <gtest/gtest.h>

#include "ReaderTestSupport.h"
#include "gif/GIFReader.h"
#include "platform/Exceptions.h"

namespace qx {
namespace {

using namespace readertest;

// Warnings are collected in the order the reader raises them, or dropped when no list is given.
// Exceptions are not caught here, so a refused file fails the calling test.
GIFFileData Parse(const Bytes& file, std::vector<std::string>* warnings = nullptr) {
  return ParseGIF(file.data(), file.size(), [&](const std::string& m) {
    if (warnings) warnings->push_back(m);
  });
}

// Going through int lets character literals and numbers stand in one list, each converted to a
// byte. It serves for whole extension blocks below as well as for colours.
Bytes Rgb(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

TEST(GIFReaderParse, TinyGIF87aOnAGlobalTable) {
  Bytes file = Fixture("tiny87a.gif");
  GIFFileData gif = Parse(file);
  EXPECT_EQ(gif.version, "87a");
  EXPECT_EQ(gif.width, 3);
  EXPECT_EQ(gif.height, 2);
  // 0x91 sets the top bit, which announces a global table, and its low three bits hold 1, meaning
  // 2^(1 + 1) = 4 entries: the 12 bytes checked next.
  EXPECT_EQ(gif.packed, 0x91);
  EXPECT_EQ(gif.globalColors.rgb, Rgb({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
  ASSERT_EQ(gif.frames.size(), 1u);
  const GIFFrameData& f = gif.frames[0];
  EXPECT_EQ(f.width, 3);
  EXPECT_EQ(f.height, 2);
  EXPECT_EQ(f.localColors.Count(), 0);
  EXPECT_TRUE(f.extensions.empty());
  EXPECT_EQ(f.pixels, Bytes({0, 1, 2, 3, 2, 1}));
  // The trailer counts as consumed, so a file with nothing after it is used up to its last byte.
  EXPECT_EQ(gif.consumed, file.size());
}

TEST(GIFReaderParse, InterlacedRowsComeBackInDisplayOrder) {
  GIFFileData gif = Parse(Fixture("interlaced8.gif"));
  ASSERT_EQ(gif.frames.size(), 1u);
  const GIFFrameData& f = gif.frames[0];
  EXPECT_TRUE(f.Interlaced());
  Bytes expected;
  // Each row is filled with its own number, so a row put in the wrong place shows up in the
  // comparison.
  for (int y = 0; y < 8; ++y) expected.insert(expected.end(), 4, std::uint8_t(y));
  EXPECT_EQ(f.pixels, expected);
}

TEST(GIFReaderParse, InterlacedHeightsThatEndInEveryPass) {
  // Heights 1 to 9 end the four passes at every possible place.
  for (unsigned h = 1; h <= 9; ++h) {
    Bytes display;
    for (unsigned y = 0; y < h; ++y) display.insert(display.end(), 2, std::uint8_t(y));
    Bytes stream;
    // Start row and step of the four interlace passes. Height 5 stores rows 0, 4, 2, 1, 3; at
    // height 1 the last three passes start past the end and add nothing.
    for (auto [start, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}})
      for (unsigned y = start; y < h; y += step) stream.insert(stream.end(), 2, std::uint8_t(y));
    // The 0x40 flag marks the image as interlaced. Row numbers reach 8, which is why the table has
    // 16 colours and the minimum code size is 4.
    Bytes file = Concat({Header(2, h, 4), Image(0, 0, 2, h, 4, LiteralCodes(stream, 4), 0x40), kTrailer});
    EXPECT_EQ(Parse(file).frames.at(0).pixels, display) << "height " << h;
  }
}

TEST(GIFReaderParse, LocalAndGlobalTablesWithFramePlacement) {
  GIFFileData gif = Parse(Fixture("localglobal.gif"));
  ASSERT_EQ(gif.frames.size(), 2u);
  const GIFFrameData& a = gif.frames[0];
  EXPECT_EQ(a.localColors.Count(), 0);
  EXPECT_EQ(a.pixels.size(), 20u);
  EXPECT_EQ(a.pixels[6], 2);  // (x + y) % 4 at (1, 1)
  const GIFFrameData& b = gif.frames[1];
  EXPECT_EQ(b.left, 2);
  EXPECT_EQ(b.top, 1);
  // The top bit announces a local table and the low three bits hold 1, which gives 4 entries, the
  // same coding as in the screen descriptor.
  EXPECT_EQ(b.packed, 0x81);
  // The table as the file holds it: 3 colours padded to 4 with black.
  EXPECT_EQ(b.localColors.rgb, Rgb({10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0}));
  EXPECT_EQ(b.pixels, Bytes({2, 1, 0, 2}));
}

TEST(GIFReaderParse, EveryExtensionKindInFileOrder) {
  std::vector<std::string> warnings;
  GIFFileData gif = Parse(Fixture("extensions.gif"), &warnings);
  ASSERT_EQ(gif.frames.size(), 1u);
  const auto& ext = gif.frames[0].extensions;
  ASSERT_EQ(ext.size(), 5u);
  EXPECT_EQ(ext[0].label, 0xFF);
  // Bytes() returns the block in its file form: introducer, label, every sub-block behind its
  // length, and the closing 0. The 3-byte sub-block holds the id 1 and the loop count 5, low byte
  // first.
  EXPECT_EQ(ext[0].Bytes(), Rgb({0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.',
                                 '0', 3, 1, 5, 0, 0}));
  EXPECT_EQ(ext[1].label, 0xF9);
  // The body reads as flags 0x05 (disposal 1, transparency on), delay 0x002A = 42 hundredths of a
  // second, and transparent index 3.
  EXPECT_EQ(ext[1].Bytes(), Rgb({0x21, 0xF9, 4, 0x05, 0x2A, 0x00, 0x03, 0}));
  EXPECT_EQ(ext[2].label, 0xFE);
  // Sub-blocks stay separate instead of being joined, so the second half of the comment can be
  // checked alone.
  ASSERT_EQ(ext[2].subBlocks.size(), 2u);
  EXPECT_EQ(std::string(ext[2].subBlocks[1].begin(), ext[2].subBlocks[1].end()), " for the reader");
  EXPECT_EQ(ext[3].label, 0x01);
  EXPECT_EQ(ext[3].subBlocks.at(0).size(), 12u);
  EXPECT_EQ(ext[4].label, 0xFF);
  EXPECT_EQ(std::string(ext[4].subBlocks[0].begin(), ext[4].subBlocks[0].end()), "EXAMPLE11.0");
  EXPECT_EQ(ext[4].subBlocks.size(), 3u);
  // The 0xF8 block is not an engine extension: skipped with a warning.
  EXPECT_EQ(warnings, std::vector<std::string>{"Unknown extension type"});
  // An extension after the last image has no following frame to belong to, so it is kept with the
  // file.
  ASSERT_EQ(gif.trailingExtensions.size(), 1u);
  EXPECT_EQ(gif.trailingExtensions[0].label, 0xFE);
  EXPECT_EQ(gif.frames[0].pixels, Bytes({3, 2, 1, 0}));
}

TEST(GIFReaderParse, GraphicControlKeepsItsFourBodyBytes) {
  // A body longer than 4 bytes and a stray second sub-block are cut to the standard block.
  Bytes gce = {0x21, 0xF9, 6, 1, 10, 0, 2, 9, 9, 1, 7, 0};
  Bytes file = Concat({Header(1, 1, 2), gce, Image(0, 0, 1, 1, 2, LiteralCodes({1}, 2)), kTrailer});
  // The two 9s and the sub-block holding 7 are gone, and the length byte is 4 rather than the 6 in
  // the file.
  EXPECT_EQ(Parse(file).frames[0].extensions.at(0).Bytes(), Bytes({0x21, 0xF9, 4, 1, 10, 0, 2, 0}));
}

TEST(GIFReaderParse, ExtensionsAfterEachImageBelongToTheNextOne) {
  Bytes comment = {0x21, 0xFE, 1, 'a', 0};
  Bytes px = LiteralCodes({0}, 2);
  Bytes file = Concat({Header(1, 1, 2), comment, comment, Image(0, 0, 1, 1, 2, px), comment,
                       Image(0, 0, 1, 1, 2, px), Image(0, 0, 1, 1, 2, px), kTrailer});
  GIFFileData gif = Parse(file);
  ASSERT_EQ(gif.frames.size(), 3u);
  EXPECT_EQ(gif.frames[0].extensions.size(), 2u);
  EXPECT_EQ(gif.frames[1].extensions.size(), 1u);
  // No block stands directly before the third image, so its empty list shows that the earlier ones
  // were handed over and not carried along.
  EXPECT_EQ(gif.frames[2].extensions.size(), 0u);
}

TEST(GIFReaderParse, CodeStreamLeniency) {
  // No end code once the image is complete, surplus pixels and data after the end code are
  // all accepted.
  Bytes noEnd = LiteralCodes({1, 2, 3, 0}, 2, false);
  // Seven pixels for a frame of four: the last three are dropped. The opposite case, an end code
  // before the frame is full, is an error.
  Bytes surplus = LiteralCodes({1, 2, 3, 0, 3, 3, 3}, 2);
  Bytes trailing = LiteralCodes({1, 2, 3, 0}, 2);
  trailing.insert(trailing.end(), {0xFF, 0xFF, 0xFF});
  for (const Bytes& codes : {noEnd, surplus, trailing}) {
    Bytes file = Concat({Header(2, 2, 2), Image(0, 0, 2, 2, 2, codes), kTrailer});
    EXPECT_EQ(Parse(file).frames[0].pixels, Bytes({1, 2, 3, 0}));
  }
}

TEST(GIFReaderParse, ZeroSizedFrameIsKeptWithoutPixels) {
  // Width 0 alone makes the frame empty; its height of 5 is still reported as the file gives it.
  Bytes file = Concat({Header(2, 2, 2), Image(1, 1, 0, 5, 2, PackCodes({{4, 3}, {5, 3}})), kTrailer});
  GIFFileData gif = Parse(file);
  ASSERT_EQ(gif.frames.size(), 1u);
  EXPECT_TRUE(gif.frames[0].pixels.empty());
  EXPECT_EQ(gif.frames[0].height, 5);
}

TEST(GIFReaderParse, StopsAtTheTrailer) {
  Bytes file = Concat({Fixture("tiny87a.gif"), Bytes{'j', 'u', 'n', 'k'}});
  // The count stops right after the trailer, leaving out the 4 bytes of junk.
  EXPECT_EQ(Parse(file).consumed, file.size() - 4);
}

// Tables keep every entry the file holds; one too short for its pixels is lengthened with
// black so that every pixel has a colour (and the frame can be written again).
TEST(GIFReaderParse, ColorTablesKeepTheirEntriesAndGrowForStrayPixels) {
  struct Case {
    const char* name;
    int tableBits;
    Bytes rgb;
    Bytes pixels;
    int count;
    bool warned;
  };
  const Case cases[] = {
      {"4 slots, 2 colours", 2, {9, 9, 9, 8, 8, 8}, {0, 1}, 4, false},
      {"256 slots", 8, {1, 2, 3}, {0, 255}, 256, false},
      {"pixels past the table lengthen it", 1, {255, 255, 255, 1, 1, 1}, {0, 5}, 6, true},
      {"pixel at the last entry", 1, {255, 255, 255, 1, 1, 1}, {1, 1}, 2, false},
  };
  for (const Case& c : cases) {
    // Minimum code size 8 makes all values from 0 to 255 literals, so pixels can point past a
    // small table without the code stream itself being invalid.
    const int minCode = 8;
    Bytes file = Concat({Header(2, 1, c.tableBits, c.rgb),
                         Image(0, 0, std::uint16_t(c.pixels.size()), 1, minCode,
                               LiteralCodes(c.pixels, minCode)),
                         kTrailer});
    std::vector<std::string> warnings;
    GIFFileData gif = Parse(file, &warnings);
    EXPECT_EQ(gif.globalColors.Count(), c.count) << c.name;
    // The whole list is compared, so a file with a stray pixel must give exactly one warning and
    // the others none.
    EXPECT_EQ(warnings, c.warned ? std::vector<std::string>{"Invalid color index"} : std::vector<std::string>{})
        << c.name;
    if (c.warned) {
      // The last colour in the file is 1, 1, 1, so a final 0 can only come from the added black.
      // Pixel 5 needs entries 0 to 5, hence the count of 6.
      EXPECT_EQ(gif.globalColors.rgb.back(), 0) << c.name;
    }
  }
  // A local table is fitted on its own.
  Bytes local = {1, 1, 1, 2, 2, 2};
  // Flag 0x80 with size bits 0 announces a local table of 2 entries. Pixel 3 lengthens it to 4,
  // while the global table, which this frame does not use, keeps its 2.
  Bytes file = Concat({Header(2, 1, 1, {255, 255, 255, 0, 0, 0}),
                       Image(0, 0, 2, 1, 2, LiteralCodes({0, 3}, 2), 0x80, local), kTrailer});
  GIFFileData gif = Parse(file);
  EXPECT_EQ(gif.frames[0].localColors.Count(), 4);
  EXPECT_EQ(gif.globalColors.Count(), 2);
}

}  // namespace
}  // namespace qx
