/*
 * Checks the loading, decoding, drawing and saving of icon files, using fixture files and damaged
 * copies of them. A load picks one image of the file to show, decodes it to ARGB if it is a
 * bitmap, and hands it to the installed decoder if it is a PNG. That decoder is shared by the
 * whole program, so tests that set it use a fixture that clears it before and after. Load lets
 * errors through, while ErrorOf turns a refused file into its message for comparison.
 */
#include <gtest/gtest.h>

#include "MetaBuilder.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Icon.h"
#include "platform/Picture.h"
#include "platform/Stream.h"

using namespace qx;
using namespace qxtest;

namespace {

Icon Load(const std::vector<std::uint8_t>& bytes) {
  MemoryStream s(bytes);
  Icon icon;
  icon.LoadFromStream(s);
  return icon;
}

// Returns a fixed text for a file that loads, so a damaged file that is wrongly accepted shows up
// as a plain mismatch. Exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::vector<std::uint8_t>& bytes) {
  try {
    Load(bytes);
  } catch (const EInvalidGraphic& e) {
    return e.Message();
  }
  return "(loaded)";
}

std::uint32_t Argb(int a, int r, int g, int b) {
  // The casts come before the shifts because 255 << 24 doesn't fit a signed int.
  return (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

// Leaves no PNG decoder installed whatever the test does.
struct NoPngDecoder : ::testing::Test {
  void SetUp() override { SetPngDecoder(nullptr); }
  void TearDown() override { SetPngDecoder(nullptr); }
};

}  // namespace

TEST(Icon, ShowsTheLargestImageOfTheFile) {
  struct Case {
    const char* file;
    int width, height, count, shown;
    bool png;
  } cases[] = {
      {"icon-1bit.ico", 8, 4, 1, 0, false},
      {"icon-8bit.ico", 5, 3, 1, 0, false},
      {"icon-24bit.ico", 3, 2, 1, 0, false},
      {"icon-32bit-nomask.ico", 2, 2, 1, 0, false},
      {"icon-choice.ico", 16, 16, 3, 2, false},  // of two 16 x 16 images, the deeper one
      {"im-32bit.ico", 32, 32, 2, 0, false},
      {"im-palette.ico", 8, 4, 1, 0, false},
      {"im-png.ico", 256, 256, 1, 0, true},
      {"pil-png.ico", 32, 32, 2, 1, true},  // listed second
  };
  // Clears the decoder because this test doesn't use the fixture. The PNG files must still load
  // and report their size without one.
  SetPngDecoder(nullptr);
  for (const Case& c : cases) {
    Icon icon = Load(ReadFixture(c.file));
    EXPECT_EQ(icon.Width(), c.width) << c.file;
    EXPECT_EQ(icon.Height(), c.height) << c.file;
    EXPECT_EQ(icon.ImageCount(), c.count) << c.file;
    EXPECT_EQ(icon.ShownImage(), c.shown) << c.file;
    EXPECT_EQ(icon.IsPng(), c.png) << c.file;
  }
}

// Images without alpha of their own get 255, or 0 where the mask is set, and a masked pixel keeps
// its colour underneath. 32-bit images keep their stored alpha, such as 128. Row 0 is the top of
// the picture, although bitmaps in icons are stored from the bottom up.
TEST(Icon, BmpImagesDecodeWithPaletteMaskAndAlpha) {
  struct Case {
    const char* file;
    int x, y;
    std::uint32_t argb;
  } cases[] = {
      {"icon-1bit.ico", 0, 0, Argb(255, 10, 20, 30)},
      {"icon-1bit.ico", 1, 0, Argb(255, 200, 100, 50)},
      {"icon-1bit.ico", 6, 3, Argb(255, 200, 100, 50)},
      {"icon-1bit.ico", 7, 3, Argb(0, 10, 20, 30)},      // masked out
      {"icon-8bit.ico", 0, 0, Argb(0, 255, 0, 0)},       // masked out
      {"icon-8bit.ico", 1, 0, Argb(255, 0, 255, 0)},
      {"icon-8bit.ico", 4, 2, Argb(255, 0, 0, 255)},     // last pixel of a padded row
      {"icon-24bit.ico", 1, 1, Argb(255, 0, 255, 255)},
      {"icon-24bit.ico", 2, 1, Argb(255, 12, 34, 56)},
      {"icon-32bit-nomask.ico", 0, 0, Argb(255, 255, 0, 0)},
      {"icon-32bit-nomask.ico", 1, 0, Argb(128, 0, 0, 255)},
      {"icon-32bit-nomask.ico", 0, 1, Argb(0, 0, 255, 0)},
      {"icon-choice.ico", 9, 9, Argb(255, 0, 0, 255)},
      {"im-32bit.ico", 0, 0, Argb(255, 0, 0, 255)},
      {"im-32bit.ico", 20, 20, Argb(128, 0, 255, 0)},
      {"im-32bit.ico", 5, 20, Argb(255, 255, 0, 0)},
      {"im-palette.ico", 0, 0, Argb(255, 255, 255, 255)},
      {"im-palette.ico", 1, 1, Argb(255, 255, 0, 0)},
      {"im-palette.ico", 6, 2, Argb(255, 0, 0, 255)},
      {"im-palette.ico", 3, 3, Argb(255, 0, 255, 0)},
  };
  for (const Case& c : cases) {
    Icon icon = Load(ReadFixture(c.file));
    EXPECT_EQ(icon.Image().At(c.x, c.y), c.argb) << c.file << " at " << c.x << "," << c.y;
  }
  EXPECT_EQ(Load(ReadFixture("im-32bit.ico")).Image().At(20, 5) >> 24, 0u);  // transparent quarter
}

TEST(Icon, DrawingBlendsTheImageOverTheCanvas) {
  Icon icon = Load(ReadFixture("icon-32bit-nomask.ico"));
  Bitmap target(4, 4);
  Canvas canvas(target);
  canvas.BrushColor = clGray;
  canvas.FillRect({0, 0, 4, 4});
  canvas.Draw({0, 0, 2, 2}, icon);
  EXPECT_EQ(target.Pixel(0, 0), RGB(255, 0, 0));
  // Alpha 128 leaves 127/255 of the grey: 128 * 127 / 255 is 63.75, so 64 in red and green. Blue
  // adds 128 to that and gives 192.
  EXPECT_EQ(target.Pixel(1, 0), RGB(64, 64, 192));  // half blue over grey
  EXPECT_EQ(target.Pixel(0, 1), clGray);            // transparent
  EXPECT_EQ(target.Pixel(1, 1), clWhite);
  EXPECT_EQ(target.Pixel(2, 2), clGray);            // outside the rectangle

  // Stretched, and partly outside the target.
  Icon rgb = Load(ReadFixture("icon-24bit.ico"));
  Bitmap big(6, 4);
  Canvas bc(big);
  // Doubling 3 x 2 to 6 x 4 makes each source pixel a 2 x 2 square, so (5, 3) and (4, 2) both show
  // source pixel (2, 1).
  bc.Draw({0, 0, 6, 4}, rgb);
  EXPECT_EQ(big.Pixel(5, 3), RGB(12, 34, 56));
  EXPECT_EQ(big.Pixel(4, 2), RGB(12, 34, 56));
  EXPECT_EQ(big.Pixel(3, 0), RGB(0, 255, 0));
  // The rectangle is 3 x 2 again but starts at (-1, -1), so target (0, 0) shows source (1, 1).
  // Clipping must not shift or rescale the visible part.
  bc.Draw({-1, -1, 2, 1}, rgb);
  EXPECT_EQ(big.Pixel(0, 0), RGB(0, 255, 255));
  EXPECT_EQ(big.Pixel(1, 0), RGB(12, 34, 56));

  // A palettised target takes the nearest colours.
  Bitmap pal(3, 2, PixelFormat::pf8bit);
  Canvas pc(pal);
  pc.Draw({0, 0, 3, 2}, rgb);
  EXPECT_EQ(pal.Pixel(0, 0), RGB(255, 0, 0));
}

TEST_F(NoPngDecoder, PngImagesNeedTheDecoderToDraw) {
  Icon icon = Load(ReadFixture("im-png.ico"));
  EXPECT_EQ(icon.Width(), 256);  // read from the PNG header
  Bitmap target(4, 4);
  Canvas canvas(target);
  // Without a decoder the file loads, but drawing must raise an error rather than leave the target
  // silently unchanged.
  try {
    canvas.Draw({0, 0, 4, 4}, icon);
    ADD_FAILURE() << "drew a PNG image without a decoder";
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message(), "Cannot draw a PNG icon image without a PNG decoder");
  }

  // The decoder is given the PNG's bytes; its image is drawn.
  std::vector<std::uint8_t> file = ReadFixture("pil-png.ico");
  std::size_t seen = 0;
  // The lambda refers to the local variable seen, so it must not stay installed after this test;
  // the calls below replace it.
  SetPngDecoder([&](const std::uint8_t* data, std::size_t size, ArgbImage& out) {
    seen = size;
    // A PNG starts with a byte that isn't text, followed by the letters PNG, hence the offset of
    // 1.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + 1, 3), "PNG");
    // The size must match the 32 x 32 the file declares; a different answer is refused further
    // down.
    out.Width = out.Height = 32;
    out.Pixels.assign(32 * 32, Argb(255, 0, 255, 0));
    return true;
  });
  Icon decoded = Load(file);
  // Checked before drawing: the decoder already runs while the file is loaded.
  EXPECT_GT(seen, 0u);
  canvas.Draw({0, 0, 4, 4}, decoded);
  EXPECT_EQ(target.Pixel(3, 3), RGB(0, 255, 0));

  // A decoder that fails, or answers another size, makes the file invalid.
  SetPngDecoder([](const std::uint8_t*, std::size_t, ArgbImage&) { return false; });
  EXPECT_EQ(ErrorOf(file), "Icon image is not valid");
  SetPngDecoder([](const std::uint8_t*, std::size_t, ArgbImage& out) {
    out.Width = out.Height = 16;
    out.Pixels.assign(16 * 16, 0);
    return true;
  });
  EXPECT_EQ(ErrorOf(file), "Icon image is not valid");
}

// Each case spoils one thing in a good file and expects the same message. No decoder is installed,
// so the damaged PNG files must be caught by the checks on their header alone.
TEST_F(NoPngDecoder, DamagedFilesAreRejectedWithAClearMessage) {
  const std::vector<std::uint8_t> good = ReadFixture("icon-8bit.ico");  // one 5 x 3 image at 22
  // Checked writes: a fixture that failed to load cannot be written past.
  auto set16 = [](std::vector<std::uint8_t> v, std::size_t at, std::uint16_t x) {
    v.at(at) = std::uint8_t(x), v.at(at + 1) = std::uint8_t(x >> 8);
    return v;
  };
  // Writes the low byte first, as icon and bitmap fields are stored. PNG fields are read high byte
  // first, so 0x00000100 written at the PNG width is read as 65536.
  auto set32 = [](std::vector<std::uint8_t> v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.at(at + std::size_t(i)) = std::uint8_t(x >> (8 * i));
    return v;
  };
  auto cut = [](std::vector<std::uint8_t> v, std::size_t n) {
    v.resize(n);
    return v;
  };
  // The 6-byte header and one 16-byte directory entry come first. That entry keeps the image size
  // at 14 and its offset at 18.
  const std::size_t dib = 22;                  // the image's BITMAPINFOHEADER
  // 88 bytes: a 40-byte header, 3 palette entries of 4, 3 pixel rows padded to 8 and 3 mask rows
  // padded to 4. Cases that cut the file also correct the size at 14, so the directory still fits
  // and the missing pixels or mask are what gets noticed.
  const std::size_t imageSize = good.size() - dib;
  const std::vector<std::uint8_t> png = ReadFixture("pil-png.ico");
  // The second directory entry starts at 6 + 16 = 22 and keeps its offset field 12 bytes in. The
  // low two bytes are enough for this small file.
  std::size_t pngAt = png[34] | (png[35] << 8);  // the shown (second) image's offset
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty file", {}},
      {"five bytes", cut(good, 5)},
      {"reserved word set", set16(good, 0, 1)},
      {"resource type 3", set16(good, 2, 3)},
      {"no images", set16(good, 4, 0)},
      {"directory longer than the file", set16(good, 4, 9)},
      {"image beyond the file", set32(good, 18, 5000)},
      {"image size beyond the file", set32(good, 14, 5000)},
      {"image of no bytes", set32(good, 14, 0)},
      {"image inside the directory", set32(good, 18, 8)},
      {"unknown DIB header size", set32(good, dib, 20)},
      {"7 bits per pixel", set16(good, dib + 14, 7)},
      {"RLE compression", set32(good, dib + 16, 1)},
      {"odd doubled height", set32(good, dib + 8, 5)},
      {"no width", set32(good, dib + 4, 0)},
      {"negative height", set32(good, dib + 8, std::uint32_t(-6))},
      {"absurd width", set32(good, dib + 4, 100000)},
      {"too many palette entries", set32(good, dib + 32, 300)},
      {"pixels cut short", set32(cut(good, dib + 40 + 12 + 10), 14, 40 + 12 + 10)},
      {"8-bit image without its mask", set32(cut(good, good.size() - 12), 14, std::uint32_t(imageSize - 12))},
      {"PNG without its header chunk", set32(png, pngAt + 12, 0x54414449)},
      {"PNG of width 0", set32(png, pngAt + 16, 0)},
      {"PNG wider than any icon", set32(png, pngAt + 16, 0x00000100)},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.bytes), "Icon image is not valid") << c.name;
}

TEST(Icon, FailedLoadLeavesTheIconAsItWas) {
  Icon icon = Load(ReadFixture("icon-24bit.ico"));
  std::vector<std::uint8_t> bad = ReadFixture("icon-1bit.ico");
  // 40 bytes end inside the image's own header, so the load fails after the directory has been
  // read. The icon must not have taken over anything by then.
  bad.resize(40);
  MemoryStream s(bad);
  EXPECT_THROW(icon.LoadFromStream(s), EInvalidGraphic);
  EXPECT_EQ(icon.Width(), 3);
  EXPECT_EQ(icon.Image().At(2, 1), Argb(255, 12, 34, 56));
  EXPECT_EQ(icon.Data(), ReadFixture("icon-24bit.ico"));
}

TEST(Icon, SavesItsOwnBytesAndClones) {
  for (const char* file : {"im-32bit.ico", "im-png.ico"}) {
    Icon icon = Load(ReadFixture(file));
    MemoryStream out;
    icon.SaveToStream(out);
    // Saving gives back the loaded file unchanged, including images that aren't shown, and a PNG
    // needs no decoder for it.
    EXPECT_EQ(out.Data(), ReadFixture(file)) << file;
    std::unique_ptr<TGraphic> copy = icon.Clone();
    // Stops here if the clone is of another type, so the reference cast below can't throw.
    ASSERT_NE(dynamic_cast<Icon*>(copy.get()), nullptr);
    EXPECT_EQ(copy->Width(), icon.Width());
    EXPECT_EQ(dynamic_cast<Icon&>(*copy).Data(), icon.Data());
  }
}

TEST(Icon, APictureHoldingAnIconRefusesPixelAccess) {
  // Picture finds the class for a file by its extension, so the format has to be registered before
  // the load.
  Picture::RegisterFileFormat("ico", "Icons", [] { return std::make_unique<Icon>(); });
  Picture p;
  p.LoadFromFile(Fixture("icon-8bit.ico"));
  EXPECT_EQ(p.Width(), 5);
  try {
    // An icon has no bitmap that can be edited, so asking for one must raise an error even though
    // the size requested matches the icon.
    p.CanvasBitmap(5, 3);
    ADD_FAILURE() << "an icon gave pixel access";
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message(), "Can only modify an image if it contains a bitmap");
  }
}
