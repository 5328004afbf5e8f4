// A GIF opened as a still picture: what a browser shows before the first delay passes.
#include <gtest/gtest.h>

#include "ReaderTestSupport.h"
#include "gif/GIFReader.h"
#include "platform/Exceptions.h"

namespace qx {
namespace {

using namespace readertest;

// Global table: 0 red (the background), 1 green, 2 blue, 3 white.
const Bytes kColors = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
// Indexes 0 to 3 of kColors decode to R, G, B and W, so the index lists in the cases can be
// checked against the expected letters by eye: {1, 1} then {2, 2} reads G, G, B, B.
constexpr TColor R = RGB(255, 0, 0), G = RGB(0, 255, 0), B = RGB(0, 0, 255), W = RGB(255, 255, 255);

// The code size goes in twice, to the image block and to the packing of its pixels, and the two
// must agree. A size of 2 covers indexes 0 to 3, which is all of kColors. No control extension is
// added here: a case that needs one puts Control before the frame.
Bytes Frame(unsigned left, unsigned top, unsigned width, unsigned height, const Bytes& pixels) {
  return Image(left, top, width, height, 2, LiteralCodes(pixels, 2));
}

// Rows come from the top and each runs left to right, so pixel (x, y) is at y * width + x. In a 2
// x 2 picture the last element is the bottom right pixel.
std::vector<TColor> Pixels(const Bitmap& b) {
  std::vector<TColor> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.Pixel(x, y));
  return out;
}

// The reader's exceptions pass through; the test of damaged files depends on that.
Bitmap Picture(const Bytes& file) { return ReadGIFPicture(file.data(), file.size()); }

// Each case builds a whole file in memory and gives the picture expected from it. The cases
// without kLoop compose across a delay of 0, while with kLoop a control extension ends the picture
// even without a delay: there the second full image, all blue, must not show and the result stays
// G, G, G, G.
TEST(GIFFirstPicture, ComposesTheImagesOfTheFirstPicture) {
  struct Case {
    const char* name;
    Bytes file;
    int width, height;
    // Holds width * height colours in the order Pixels() gives them.
    std::vector<TColor> pixels;
  };
  // Shared by the cases with one row of four pixels. The case that patches f[11] works on a copy:
  // 6 bytes of signature, 4 of screen size and 1 of flags come first, so byte 11 is the background
  // index, and 9 lies past the four entries.
  const Bytes screen4 = Header(4, 1, 2, kColors);
  // Control takes the disposal, the delay and, if given, the transparent index. Restoring the
  // previous picture runs so: white fills the row, green covers x = 0 and 1 with disposal 3, and
  // both turn white again before blue lands on x = 2, giving W, W, B, W. For the screen of zero
  // size, the image at left 1 with width 1 and height 2 makes it 2 x 2, and column 0 stays
  // background.
  const Case cases[] = {
      {"transparent pixels show the background",
       Concat({screen4, Control(0, 10, 2), Frame(0, 0, 4, 1, {1, 2, 1, 2}), kTrailer}), 4, 1, {G, R, G, R}},
      {"images without a delay are all shown, those after the delay are not",
       Concat({screen4, Frame(0, 0, 2, 1, {1, 1}), Control(0, 5), Frame(2, 0, 2, 1, {2, 2}),
               Frame(0, 0, 4, 1, {3, 3, 3, 3}), kTrailer}),
       4, 1, {G, G, B, B}},
      {"a delay of 0 does not stop",
       Concat({screen4, Control(1, 0), Frame(0, 0, 4, 1, {1, 1, 1, 1}), Control(1, 0, 0),
               Frame(1, 0, 2, 1, {0, 2}), kTrailer}),
       4, 1, {G, G, B, G}},
      {"disposal to the background clears the image's rectangle",
       Concat({screen4, Control(2, 0), Frame(0, 0, 2, 1, {1, 3}), Control(0, 5), Frame(2, 0, 2, 1, {2, 2}),
               kTrailer}),
       4, 1, {R, R, B, B}},
      {"disposal to the previous picture restores what was under it",
       Concat({screen4, Control(1, 0), Frame(0, 0, 4, 1, {3, 3, 3, 3}), Control(3, 0), Frame(0, 0, 2, 1, {1, 1}),
               Control(0, 7), Frame(2, 0, 1, 1, {2}), kTrailer}),
       4, 1, {W, W, B, W}},
      {"the shown image is not disposed of",
       Concat({screen4, Control(2, 9), Frame(0, 0, 4, 1, {1, 1, 1, 1}), kTrailer}), 4, 1, {G, G, G, G}},
      {"an image of zero size draws nothing",
       Concat({Header(3, 2, 2, kColors), Frame(0, 0, 0, 0, {}), kTrailer}), 3, 2, {R, R, R, R, R, R}},
      {"an image without data draws nothing",
       Concat({Header(3, 2, 2, kColors), Image(0, 0, 3, 2, 2, {}), kTrailer}), 3, 2, {R, R, R, R, R, R}},
      {"no image at all", Concat({Header(2, 1, 2, kColors), kTrailer}), 2, 1, {R, R}},
      {"without a global table the background is white",
       Concat({Header(3, 1, 0), Control(0, 0, 0), Image(1, 0, 2, 1, 2, LiteralCodes({0, 1}, 2), 0x81, kColors),
               kTrailer}),
       3, 1, {W, W, G}},
      {"a background index past the table is white",
       [&] { Bytes f = Concat({screen4, kTrailer}); f[11] = 9; return f; }(), 4, 1, {W, W, W, W}},
      {"images of zero width or wholly past the screen leave it as it is (a file the fuzzer found)",
       Concat({Header(5, 4, 2, kColors), Frame(0, 3, 0, 9732, {}), Frame(8194, 1, 2, 2, {1, 2, 3, 1}), kTrailer}), 5, 4,
       std::vector<TColor>(20, R)},
      {"an image past the screen is cut",
       Concat({Header(2, 2, 2, kColors), Frame(1, 1, 2, 2, {1, 2, 3, 3}), kTrailer}), 2, 2, {R, R, R, G}},
      {"in a looping animation images side by side without control extensions compose",
       Concat({screen4, kLoop, Frame(0, 0, 2, 1, {1, 1}), Frame(2, 0, 2, 1, {2, 2}), kTrailer}), 4, 1, {G, G, B, B}},
      {"in a looping animation a control extension without a delay marks a frame",
       Concat({screen4, kLoop, Control(1, 0), Frame(0, 0, 4, 1, {1, 1, 1, 1}), Control(1, 0),
               Frame(0, 0, 4, 1, {2, 2, 2, 2}), kTrailer}),
       4, 1, {G, G, G, G}},
      {"in a looping animation images without control extensions compose up to the first delay",
       Concat({screen4, kLoop, Frame(0, 0, 4, 1, {1, 1, 1, 1}), Control(3, 5), Frame(1, 0, 1, 1, {2}),
               Frame(0, 0, 4, 1, {3, 3, 3, 3}), kTrailer}),
       4, 1, {G, B, G, G}},
      {"an image without a control extension over an earlier one is the next picture",
       Concat({screen4, Frame(0, 0, 2, 1, {1, 1}), Frame(2, 0, 2, 1, {2, 2}), Frame(1, 0, 2, 1, {3, 3}), kTrailer}), 4,
       1, {G, G, B, B}},
      {"over transparent pixels too",
       Concat({screen4, Control(1, 0, 0), Frame(0, 0, 2, 1, {0, 1}), Frame(0, 0, 1, 1, {3}), kTrailer}), 4, 1,
       {R, G, R, R}},
      {"an image of zero size that ends at its descriptor draws nothing",
       Concat({Header(2, 1, 2, kColors), Bytes{0x2C, 0, 0, 0, 0, 0, 0, 1, 0, 0x80}, kTrailer}), 2, 1, {R, R}},
      {"and one before an image",
       Concat({Header(2, 1, 2, kColors), Bytes{0x2C, 0, 0, 0, 0, 1, 0, 0, 0, 0}, Frame(1, 0, 1, 1, {3}), kTrailer}),
       2, 1, {R, W}},
      {"a screen of zero size takes the images' size",
       Concat({Header(0, 0, 2, kColors), Frame(1, 0, 1, 2, {1, 2}), kTrailer}), 2, 2, {R, G, R, B}},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure below, since the checks themselves don't print it.
    SCOPED_TRACE(c.name);
    const Bitmap b = Picture(c.file);
    EXPECT_EQ(b.Width(), c.width);
    EXPECT_EQ(b.Height(), c.height);
    EXPECT_EQ(b.GetPixelFormat(), PixelFormat::pf24bit);
    // Pixels() takes its bounds from the bitmap, so a picture of the wrong size gives a list of
    // another length and a plain mismatch.
    EXPECT_EQ(Pixels(b), c.pixels);
  }
}

TEST(GIFFirstPicture, DamagedFilesKeepTheReadersErrors) {
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  // The codes that run out are a clear code (4) and one pixel (1), 3 bits each, where 3 x 3 needs
  // nine pixels. The oversized screen has 65535 * 65535 = 4,294,836,225 pixels, far over the limit
  // of 100 million. The messages are repeated here word for word, so a change of wording in the
  // reader needs the same change in this table.
  const Case cases[] = {
      {"not a GIF", {'B', 'M', 0, 0}, "Invalid GIF signature"},
      {"cut short", Header(4, 1, 2, kColors), "Premature end of data"},
      {"codes run out", Concat({Header(3, 3, 2, kColors), Image(0, 0, 3, 3, 2, PackCodes({{4, 3}, {1, 3}})), kTrailer}),
       "Decoder bit buffer under-run"},
      {"screen past the size limit", Concat({Header(65535, 65535, 2, kColors), kTrailer}),
       "The picture is too large: 65535 x 65535 pixels (at most 100 million pixels)"},
      {"a screen of zero width without images: no picture", Concat({Header(0, 1, 2, kColors), kTrailer}),
       "Invalid image dimensions"},
      {"an image of zero size followed by neither its data nor a block",
       Concat({Header(2, 1, 2, kColors), Bytes{0x2C, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0x05}}), "Premature end of data"},
      {"a screen of zero size whose images have zero size", Concat({Header(0, 0, 2, kColors), Frame(0, 0, 0, 3, {}), kTrailer}),
       "Invalid image dimensions"},
  };
  for (const Case& c : cases) {
    try {
      Picture(c.file);
      // Reached only if Picture returns. The failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << c.name << ": read without error";
    } catch (const GIFException& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace qx
