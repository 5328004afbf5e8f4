#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "../pictures/MetaBuilder.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Icon.h"
#include "platform/Metafile.h"
#include "platform/Picture.h"
#include "platform/Stream.h"
#include "qt/PictureFormats.h"

using namespace qx;
using namespace qxtest;

namespace {

// The graphic drawn at its own size (or scaled) onto a white 24-bit bitmap.
Bitmap Render(const TGraphic& g, int scale = 1) {
  Bitmap b(g.Width() * scale, g.Height() * scale);
  Canvas c(b);
  c.BrushColor = clWhite;
  c.FillRect({0, 0, b.Width(), b.Height()});
  c.Draw({0, 0, b.Width(), b.Height()}, g);
  return b;
}

Picture LoadPicture(const std::string& path) {
  Picture p;
  p.LoadFromFile(path);
  return p;
}

bool Near(TColor a, TColor b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// A file in a fresh temporary folder.
std::string TempFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  auto dir = std::filesystem::temp_directory_path() / ("qx-pictures-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / name).string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

struct Probe {
  int x, y;
  TColor colour;
};

}  // namespace

TEST(PictureFormats, RegistersIconsMetafilesPngAndJpeg) {
  struct Case {
    const char* file;
    const char* kind;
  } cases[] = {
      {"im-32bit.ico", "icon"}, {"shapes.wmf", "metafile"}, {"shapes.emf", "metafile"},
      {"rgb.png", "bitmap"},    {"halves.jpg", "bitmap"},   {"halves.jpeg", "bitmap"},
  };
  for (const Case& c : cases) {
    Picture p = LoadPicture(Fixture(c.file));
    std::string kind = dynamic_cast<Icon*>(p.Graphic()) ? "icon"
                       : dynamic_cast<Metafile*>(p.Graphic()) ? "metafile"
                       : p.AsBitmap() ? "bitmap" : "?";
    EXPECT_EQ(kind, c.kind) << c.file;
    if (kind == "bitmap") {
      EXPECT_EQ(p.AsBitmap()->GetPixelFormat(), PixelFormat::pf24bit) << c.file;
    }
    if (kind != "bitmap") {
      try {
        p.CanvasBitmap(10, 10);
        ADD_FAILURE() << c.file << " gave pixel access";
      } catch (const EInvalidGraphicOperation& e) {
        EXPECT_EQ(e.Message(), "Can only modify an image if it contains a bitmap");
      }
    }
  }
  // The kind is read from the contents: an EMF named .wmf is an EMF.
  Picture renamed = LoadPicture(TempFile("enhanced.wmf", ReadFixture("shapes.emf")));
  EXPECT_EQ(dynamic_cast<Metafile&>(*renamed.Graphic()).GetKind(), Metafile::Kind::Emf);
}

TEST(PictureFormats, MetafilesDrawTheirShapesInTheirColours) {
  // shapes.svg: red rectangle (10,10)-(50,40), blue ellipse centred at (85,25), green
  // polyline 4 wide through (10,60)-(60,60)-(60,75), yellow triangle with a black outline.
  const Probe probes[] = {
      {30, 25, RGB(255, 0, 0)},  {12, 12, RGB(255, 0, 0)},   {85, 25, RGB(0, 0, 255)},
      {70, 25, RGB(0, 0, 255)},  {35, 60, RGB(0, 255, 0)},   {60, 70, RGB(0, 255, 0)},
      {95, 58, RGB(255, 255, 0)}, {95, 50, clBlack},          {115, 5, clWhite},
      {8, 25, clWhite},          {55, 25, clWhite},          {35, 66, clWhite},
      {66, 12, clWhite},
  };
  for (const char* file : {"shapes.emf", "shapes.wmf"}) {
    Picture p = LoadPicture(Fixture(file));
    Bitmap b = Render(*p.Graphic());
    for (const Probe& q : probes) EXPECT_EQ(b.Pixel(q.x, q.y), q.colour) << file << " at " << q.x << "," << q.y;
    // Drawn twice as large, everything moves with the scale.
    Bitmap big = Render(*p.Graphic(), 2);
    for (const Probe& q : probes)
      EXPECT_EQ(big.Pixel(2 * q.x + 1, 2 * q.y + 1), q.colour) << file << " x2 at " << q.x << "," << q.y;
  }
}

TEST(PictureFormats, MetafileBitmapsAreStretchedIntoPlace) {
  // picture.svg: a 4 x 2 image stretched to 40 x 20 at (50, 10): 10 x 10 pixels each.
  const TColor colours[8] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0),
                             RGB(0, 255, 255), RGB(255, 0, 255), RGB(0, 0, 0), RGB(255, 255, 255)};
  for (const char* file : {"picture.emf", "picture.wmf"}) {
    Bitmap b = Render(*LoadPicture(Fixture(file)).Graphic());
    for (int i = 0; i < 8; ++i) {
      int x = 50 + 10 * (i % 4) + 5, y = 10 + 10 * (i / 4) + 5;
      EXPECT_EQ(b.Pixel(x, y), colours[i]) << file << " cell " << i;
    }
    EXPECT_EQ(b.Pixel(45, 15), clWhite) << file;
    EXPECT_EQ(b.Pixel(95, 15), clWhite) << file;
    EXPECT_EQ(b.Pixel(70, 35), clWhite) << file;
  }
}

TEST(PictureFormats, MetafileTextIsDrawnWhereItStands) {
  // text.svg: "HH" in bold red 28-pixel type, baseline at y = 30 from x = 4.
  for (const char* file : {"text.emf", "text.wmf"}) {
    Bitmap b = Render(*LoadPicture(Fixture(file)).Graphic());
    int inside = 0, outside = 0;
    for (int y = 0; y < b.Height(); ++y) {
      for (int x = 0; x < b.Width(); ++x) {
        TColor c = b.Pixel(x, y);
        bool reddish = GetRValue(c) > 200 && GetGValue(c) < 100 && GetBValue(c) < 100;
        if (!reddish) continue;
        if (x >= 3 && x < 50 && y >= 6 && y <= 31) ++inside;
        else ++outside;
      }
    }
    EXPECT_GT(inside, 150) << file;  // two bold capitals
    EXPECT_EQ(outside, 0) << file;
  }
}

TEST(PictureFormats, ClipHatchAndRasterOperationsArePainted) {
  EmfBuilder e(48, 24);
  e.Brush(1, 0, 0x0000FF).Select(1).Select(0x80000008);
  e.Simple(33).Record(30, Bytes().I32(0).I32(0).I32(24).I32(24)).Rectangle(0, 0, 48, 12).Value(34, std::uint32_t(-1));
  e.Value(18, 2).Value(25, 0x00FFFF).Brush(2, 2, 0xFF0000, 0).Select(2).Rectangle(0, 12, 24, 24);  // horizontal hatch
  Dib24 mask{1, 1, {0x00FF00}};
  e.StretchDib(mask, 0, 0, 1, 1, 24, 12, 24, 12, 0x008800C6);  // SRCAND: white & green
  Metafile m;
  MemoryStream s(e.Finish());
  m.LoadFromStream(s);
  Bitmap b = Render(m);
  EXPECT_EQ(b.Pixel(5, 5), RGB(255, 0, 0));   // inside the clip
  EXPECT_EQ(b.Pixel(30, 5), clWhite);         // clipped away
  int blue = 0, yellow = 0;
  for (int y = 12; y < 24; ++y) {
    TColor c = b.Pixel(10, y);
    blue += c == RGB(0, 0, 255);
    yellow += c == RGB(255, 255, 0);  // the opaque background of the hatch
  }
  EXPECT_GT(blue, 0);
  EXPECT_GT(yellow, blue);
  EXPECT_EQ(b.Pixel(36, 18), RGB(0, 255, 0));  // white AND green
}

TEST(PictureFormats, PngIconsAreDecodedByQt) {
  for (const char* file : {"im-png.ico", "pil-png.ico"}) {
    Picture p = LoadPicture(Fixture(file));
    auto& icon = dynamic_cast<Icon&>(*p.Graphic());
    ASSERT_TRUE(icon.IsPng()) << file;
    int s = icon.Width() / 32;  // pixels per quarter unit of the 32 x 32 original
    EXPECT_EQ(icon.Image().At(5 * s, 5 * s), 0xFF0000FFu) << file;
    EXPECT_EQ(icon.Image().At(20 * s, 5 * s) >> 24, 0u) << file;
    EXPECT_EQ(icon.Image().At(20 * s, 20 * s), 0x8000FF00u) << file;
    Bitmap b = Render(icon);
    EXPECT_EQ(b.Pixel(5 * s, 20 * s), RGB(255, 0, 0)) << file;
    EXPECT_EQ(b.Pixel(20 * s, 5 * s), clWhite) << file;
    EXPECT_TRUE(Near(b.Pixel(20 * s, 20 * s), RGB(127, 255, 127), 1)) << file;
  }
  // A damaged PNG image makes the icon file invalid when it is opened.
  std::vector<std::uint8_t> bytes = ReadFixture("im-png.ico");
  bytes.resize(bytes.size() - 40);
  bytes[14] = std::uint8_t(bytes.size() - 22);  // the image's size, matching the cut file
  bytes[15] = std::uint8_t((bytes.size() - 22) >> 8);
  try {
    LoadPicture(TempFile("cut.ico", bytes));
    ADD_FAILURE() << "a cut PNG image loaded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Icon image is not valid");
  }
}

TEST(PictureFormats, PngAndJpegBecome24BitBitmaps) {
  Picture rgb = LoadPicture(Fixture("rgb.png"));
  const TColor expected[12] = {RGB(255, 0, 0),     RGB(0, 255, 0),   RGB(0, 0, 255),   RGB(10, 20, 30),
                               RGB(255, 255, 0),   RGB(0, 255, 255), RGB(255, 0, 255), RGB(0, 0, 0),
                               RGB(255, 255, 255), RGB(128, 128, 128), RGB(1, 2, 3),   RGB(250, 251, 252)};
  ASSERT_EQ(rgb.Width(), 4);
  ASSERT_EQ(rgb.Height(), 3);
  Picture palette = LoadPicture(Fixture("palette.png"));
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(rgb.AsBitmap()->Pixel(i % 4, i / 4), expected[i]) << i;
    EXPECT_EQ(palette.AsBitmap()->Pixel(i % 4, i / 4), expected[i]) << "palette " << i;
  }
  EXPECT_EQ(palette.AsBitmap()->GetPixelFormat(), PixelFormat::pf24bit);

  // Transparency is blended over white.
  Picture alpha = LoadPicture(Fixture("alpha.png"));
  EXPECT_EQ(alpha.AsBitmap()->Pixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(alpha.AsBitmap()->Pixel(1, 0), clWhite);
  EXPECT_TRUE(Near(alpha.AsBitmap()->Pixel(2, 0), RGB(127, 127, 127), 1));

  for (const char* file : {"halves.jpg", "halves.jpeg"}) {
    Picture j = LoadPicture(Fixture(file));
    EXPECT_EQ(j.Width(), 32) << file;
    EXPECT_TRUE(Near(j.AsBitmap()->Pixel(4, 8), RGB(255, 0, 0), 12)) << file;
    EXPECT_TRUE(Near(j.AsBitmap()->Pixel(28, 8), RGB(0, 0, 255), 12)) << file;
  }
  // A picture from a PNG is an ordinary bitmap: pixels can be written.
  rgb.CanvasBitmap().SetPixel(0, 0, clBlack);
  EXPECT_EQ(rgb.AsBitmap()->Pixel(0, 0), clBlack);
}

TEST(PictureFormats, UnreadablePngAndJpegFilesGiveClearErrorsAndChangeNothing) {
  std::vector<std::uint8_t> png = ReadFixture("rgb.png");
  png.resize(40);
  const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"cut.png", png, "PNG image is not valid"},
      {"text.png", text, "PNG image is not valid"},
      {"empty.png", {}, "PNG image is not valid"},
      {"text.jpg", text, "JPEG image is not valid"},
      {"empty.jpeg", {}, "JPEG image is not valid"},
  };
  for (const Case& c : cases) {
    Picture p = LoadPicture(Fixture("rgb.png"));
    try {
      p.LoadFromFile(TempFile(c.name, c.bytes));
      ADD_FAILURE() << c.name << " loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
    EXPECT_EQ(p.Width(), 4) << c.name;  // the picture keeps what it held
    EXPECT_EQ(p.AsBitmap()->Pixel(3, 2), RGB(250, 251, 252)) << c.name;
  }
}

// A PNG file's bytes: the signature, a header of width x height (8-bit RGB), a start of
// data and the end.
std::vector<std::uint8_t> PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&png](const char* type, const std::vector<std::uint8_t>& body) {
    auto be32 = [&png](std::uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) png.push_back(std::uint8_t(v >> shift));
    };
    be32(std::uint32_t(body.size()));
    std::vector<std::uint8_t> crcd(type, type + 4);
    crcd.insert(crcd.end(), body.begin(), body.end());
    png.insert(png.end(), crcd.begin(), crcd.end());
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : crcd) {
      crc ^= b;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    be32(~crc);
  };
  std::vector<std::uint8_t> header;
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(std::uint8_t(v >> shift));
  header.insert(header.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", header);
  chunk("IDAT", {0x78, 0x9C, 0x03, 0x00});  // never reached
  chunk("IEND", {});
  return png;
}

// Pictures Qt decodes into more than its own allocation limit of 128 MiB (from 5793 x 5793
// at 4 bytes a pixel, half that side at 8) open as long as they are within the picture
// size limit; past it, the limit's message comes before anything is decoded. The files are
// made here: a uniform picture compresses to little.
TEST(PictureFormats, LargePicturesOpenUpToThePictureSizeLimit) {
  struct Case {
    const char* name;
    int width, height;
    QImage::Format format;
    bool alpha;
  } cases[] = {
      {"photo.jpg", 5800, 5800, QImage::Format_RGB32, false},
      {"large.png", 5800, 5800, QImage::Format_RGB32, false},
      {"deep.png", 4100, 4100, QImage::Format_RGBX64, false},
      {"deep-alpha.png", 4100, 4100, QImage::Format_RGBA64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    {
      QImage image(c.width, c.height, c.format);
      image.fill(c.alpha ? QColor(40, 80, 160, 255) : QColor(40, 80, 160));
      path = TempFile(c.name, {});
      ASSERT_TRUE(image.save(QString::fromStdString(path)));
    }
    Picture p;
    ASSERT_NO_THROW(p.LoadFromFile(path));
    ASSERT_NE(p.AsBitmap(), nullptr);
    EXPECT_EQ(p.Width(), c.width);
    EXPECT_EQ(p.Height(), c.height);
    EXPECT_TRUE(Near(p.AsBitmap()->Pixel(c.width - 1, c.height - 1), RGB(40, 80, 160), 4));
    std::filesystem::remove(path);
  }
  Picture p = LoadPicture(Fixture("rgb.png"));
  try {
    p.LoadFromFile(TempFile("huge.png", PngHeaderOnly(10001, 10000)));
    ADD_FAILURE() << "a picture past the size limit loaded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "The picture is too large: 10001 x 10000 pixels (at most 100 million pixels)");
  }
  EXPECT_EQ(p.Width(), 4);
}

// Metafiles give the same pixels on 24 and 32-bit bitmaps, also drawn in rectangles partly
// off the bitmap and with the corpus's pattern brushes (tiles converted once a drawing).
TEST(PictureFormats, MetafilesPaintTheSameOnEitherDirectFormat) {
  auto draw = [](const TGraphic& g, PixelFormat pf, const TRect& rect, int grow) {
    Bitmap b(g.Width() + grow, g.Height() + grow, pf);
    Canvas c(b);
    c.BrushColor = clWhite;
    c.FillRect({0, 0, b.Width(), b.Height()});
    c.Draw(rect, g);
    std::vector<TColor> pixels, row(std::size_t(b.Width()));
    for (int y = 0; y < b.Height(); ++y) {
      b.ReadRow(y, row.data());
      pixels.insert(pixels.end(), row.begin(), row.end());
    }
    return pixels;
  };
  const std::string corpus = std::string(QX_SOURCE_DIR) + "/fuzz/corpus/";
  for (const std::string& file : {Fixture("shapes.emf"), Fixture("shapes.wmf"), Fixture("picture.emf"),
                                  Fixture("picture.wmf"), Fixture("text.emf"), Fixture("text.wmf"),
                                  corpus + "wmf/pattern.wmf", corpus + "emf/pattern.emf", corpus + "emf/transform.emf"}) {
    Picture p = LoadPicture(file);
    const TGraphic& g = *p.Graphic();
    const int w = g.Width(), h = g.Height();
    for (const TRect& rect : {TRect{0, 0, w, h}, TRect{4, 3, 4 + w, 3 + h}, TRect{-w / 2, -3, w, h + 7},
                              TRect{2, 1, 2 + w / 2, 1 + h / 3}}) {
      const int grow = rect.Left == 0 && rect.Right == w ? 0 : 5;
      const auto a = draw(g, PixelFormat::pf24bit, rect, grow), b = draw(g, PixelFormat::pf32bit, rect, grow);
      int differ = 0;
      for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
      EXPECT_EQ(differ, 0) << file << " in " << rect.Left << "," << rect.Top << "," << rect.Right << "," << rect.Bottom;
    }
  }
}

namespace {

// Every pixel of a bitmap, rows top first.
std::vector<TColor> AllPixels(const Bitmap& b) {
  std::vector<TColor> pixels, row(std::size_t(b.Width()));
  for (int y = 0; y < b.Height(); ++y) {
    b.ReadRow(y, row.data());
    pixels.insert(pixels.end(), row.begin(), row.end());
  }
  return pixels;
}

// The graphic drawn in rect onto a white bitmap of the given size and format.
std::vector<TColor> DrawnIn(const TGraphic& g, PixelFormat pf, int width, int height, const TRect& rect) {
  Bitmap b(width, height, pf);
  Canvas c(b);
  c.BrushColor = clWhite;
  c.FillRect({0, 0, width, height});
  c.Draw(rect, g);
  return AllPixels(b);
}

// Installs a renderer for the scope, then the one RegisterPictureFormats installs.
struct RendererFor {
  explicit RendererFor(int bandPixels) { SetMetafileRenderer(MakeMetafileRenderer(bandPixels)); }
  ~RendererFor() { SetMetafileRenderer(MakeMetafileRenderer(1 << 22)); }
};

}  // namespace

// Painting a band of rows at a time gives the pixels of painting the area at once, whatever
// the band's size: every corpus and fixture metafile, on 24, 32 and 8-bit targets, drawn at
// its size (and on 24 bits also moved, partly off the bitmap and scaled).
TEST(PictureFormats, MetafilesPaintTheSameInBandsOfAnySize) {
  std::vector<std::string> files;
  for (const char* name : {"shapes.emf", "shapes.wmf", "picture.emf", "picture.wmf", "text.emf", "text.wmf",
                           "plain-window.wmf", "plain-extent.wmf"})
    files.push_back(Fixture(name));
  for (const char* kind : {"wmf", "emf"})
    for (const auto& e : std::filesystem::directory_iterator(std::string(QX_SOURCE_DIR) + "/fuzz/corpus/" + kind))
      files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  int drawn = 0;
  for (const std::string& file : files) {
    Picture p;
    try {
      p.LoadFromFile(file);
    } catch (const Exception&) {
      continue;  // the corpus holds files that are refused
    }
    const TGraphic& g = *p.Graphic();
    const int w = g.Width(), h = g.Height();
    for (PixelFormat pf : {PixelFormat::pf24bit, PixelFormat::pf32bit, PixelFormat::pf8bit}) {
      for (const TRect& rect : {TRect{0, 0, w, h}, TRect{3, 2, 3 + w, 2 + h}, TRect{-w / 2, -3, w, h + 5},
                                TRect{1, 1, 1 + 2 * w, 1 + 3 * h / 2}}) {
        if (pf != PixelFormat::pf24bit && rect.Left != 0) continue;  // the formats differ in reading and writing rows only
        const int bw = std::max(w, rect.Right) + 3, bh = std::max(h, rect.Bottom) + 3;
        const auto whole = DrawnIn(g, pf, bw, bh, rect);
        for (int band : {1, 97}) {
          RendererFor renderer(band);
          EXPECT_EQ(DrawnIn(g, pf, bw, bh, rect), whole)
              << file << " in bands of " << band << " pixels, format " << int(pf) << ", rect " << rect.Left << ","
              << rect.Top << "," << rect.Right << "," << rect.Bottom;
        }
      }
    }
    ++drawn;
  }
  EXPECT_GE(drawn, 20);
}

// A pattern brush paints its tile's colours at pixel size from the drawing's origin, whatever
// the tile's depth (tiles of 1, 8, 24 and 32 bits are read in place, upside down; 4-bit ones
// widened, 16-bit ones converted), also when the drawing is scaled and moved.
TEST(PictureFormats, PatternTilesOfEveryDepthPaintTheirColours) {
  constexpr int kW = 5, kH = 3;  // odd sizes: a tile upside down or out of phase shows
  const std::vector<TColor> colours = {RGB(248, 0, 0),   RGB(0, 248, 0),   RGB(0, 0, 248),
                                       RGB(248, 248, 0), RGB(0, 248, 248), RGB(8, 16, 24)};
  auto tileColour = [&](int bpp, int x, int y) {
    const int n = bpp == 1 ? 2 : int(colours.size());
    return colours[std::size_t((x % kW + 2 * (y % kH)) % n)];
  };
  // An EMF of 20 x 12 pixels filled but for a 1-pixel border by a pattern brush of bpp bits.
  auto file = [&](int bpp) {
    Bytes info;
    const int entries = bpp <= 8 ? (bpp == 1 ? 2 : int(colours.size())) : 0;
    info.U32(40).I32(kW).I32(kH).U16(1).U16(std::uint16_t(bpp)).U32(0).U32(0).I32(0).I32(0);
    info.U32(std::uint32_t(entries)).U32(0);
    for (int i = 0; i < entries; ++i)
      info.U8(GetBValue(colours[std::size_t(i)])).U8(GetGValue(colours[std::size_t(i)])).U8(GetRValue(colours[std::size_t(i)])).U8(0);
    Bytes bits;
    for (int row = kH - 1; row >= 0; --row) {  // bottom-up
      std::vector<std::uint8_t> line(std::size_t(DibStride(kW, bpp)), 0);
      for (int x = 0; x < kW; ++x) {
        const TColor c = tileColour(bpp, x, row);
        const int index = int(std::find(colours.begin(), colours.end(), c) - colours.begin());
        const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
        switch (bpp) {
          case 1: line[std::size_t(x / 8)] |= std::uint8_t(index << (7 - x % 8)); break;
          case 4: line[std::size_t(x / 2)] |= std::uint8_t(x % 2 ? index : index << 4); break;
          case 8: line[std::size_t(x)] = std::uint8_t(index); break;
          case 16: {
            const int v = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
            line[std::size_t(2 * x)] = std::uint8_t(v);
            line[std::size_t(2 * x + 1)] = std::uint8_t(v >> 8);
            break;
          }
          default:
            for (int k = 0; k < bpp / 8; ++k) line[std::size_t(x * bpp / 8 + k)] = std::uint8_t(k == 0 ? b : k == 1 ? g : k == 2 ? r : 0);
        }
      }
      bits.Raw(line);
    }
    Bytes brush;
    brush.U32(1).U32(0).U32(32).U32(std::uint32_t(info.Size())).U32(32 + std::uint32_t(info.Size()));
    brush.U32(std::uint32_t(bits.Size())).Raw(info.v).Raw(bits.v).Pad4();
    EmfBuilder e(20, 12);
    e.Record(94, brush).Select(1).Select(0x80000008);  // the pattern brush, no pen
    e.Rectangle(1, 1, 19, 11);
    Metafile m;
    MemoryStream s(e.Finish());
    m.LoadFromStream(s);
    return m;
  };
  const Metafile oracle16 = file(16);
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bpp);
    const Metafile m = file(bpp);
    const auto pixels = DrawnIn(m, PixelFormat::pf24bit, 20, 12, {0, 0, 20, 12});
    int wrong = 0;
    for (int y = 2; y < 10; ++y)
      for (int x = 2; x < 18; ++x) wrong += pixels[std::size_t(y * 20 + x)] != tileColour(bpp, x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pixels[0], clWhite);
    if (bpp != 1) {
      for (const TRect& rect : {TRect{3, 2, 43, 26}, TRect{-7, 1, 13, 7}})
        EXPECT_EQ(DrawnIn(m, PixelFormat::pf24bit, 50, 30, rect), DrawnIn(oracle16, PixelFormat::pf24bit, 50, 30, rect));
    }
  }
}

// PNG and JPEG pictures hold the colours Qt decodes, laid on white where they are
// transparent: every pixel against Qt's own drawing of the image on white, for opaque
// pictures (read directly) and transparent ones alike, in every format Qt decodes them to.
TEST(PictureFormats, PngAndJpegHoldTheirColoursOnWhite) {
  std::vector<std::string> files;
  for (const char* name : {"alpha.png", "palette.png", "rgb.png", "halves.jpg", "halves.jpeg"}) files.push_back(Fixture(name));
  QImage grey(7, 5, QImage::Format_Grayscale8), translucent(6, 4, QImage::Format_ARGB32);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) grey.setPixel(x, y, qRgb(x * 30 + y, x * 30 + y, x * 30 + y));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) translucent.setPixel(x, y, qRgba(200, x * 40, y * 60, x * 50));
  for (const auto& [image, name] : {std::pair{grey, "grey.png"}, {grey, "grey.jpg"}, {translucent, "translucent.png"}}) {
    const std::string path = TempFile(name, {});
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
    files.push_back(path);
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    QImage decoded(QString::fromStdString(file));
    ASSERT_FALSE(decoded.isNull());
    QImage onWhite(decoded.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter(&onWhite).drawImage(0, 0, decoded);
    Picture p = LoadPicture(file);
    const Bitmap* b = p.AsBitmap();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Width(), decoded.width());
    ASSERT_EQ(b->Height(), decoded.height());
    int differ = 0;
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x) {
        const QRgb c = onWhite.pixel(x, y);
        differ += b->Pixel(x, y) != RGB(qRed(c), qGreen(c), qBlue(c));
      }
    EXPECT_EQ(differ, 0);
  }
}
