// Adaptive frame colours of the GIF engine: the palette, the dithered reduction, and whole
// animations read back by Pillow and giflib against the fixed cube.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "VideoTestSupport.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFQuantizer.h"
#include "gif/GIFReduction.h"
#include "gif/GIFSubImage.h"
#include "platform/Stream.h"

namespace qx::videotest {
namespace {

std::set<TColor> Colours(const Bitmap& b) {
  std::set<TColor> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.insert(b.Pixel(x, y));
  return out;
}

// A picture of `count` flat colours in vertical stripes, the colours far apart in their top
// five bits.
Bitmap Stripes(int count, int width = 64, int height = 8) {
  Bitmap b(width, height, PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int k = x * count / width;
      b.SetPixel(x, y, RGB((k * 37) % 256 & ~7, (k * 91) % 256 & ~7, (k * 53 + 16) % 256 & ~7));
    }
  return b;
}

TEST(AdaptivePalette, HoldsAtMostTheColoursAsked) {
  const Bitmap photo = Photo(80, 60);
  for (int colors : {1, 2, 16, 255, 256}) {
    const Palette p = AdaptivePalette(photo, colors);
    EXPECT_EQ(int(p.size()), colors) << "a photograph has colours enough for every entry";
  }
  EXPECT_EQ(AdaptivePalette(photo, 0).size(), 1u);      // at least one
  EXPECT_EQ(AdaptivePalette(photo, 1000).size(), 256u);  // at most a GIF table
  EXPECT_TRUE(AdaptivePalette(Bitmap(0, 0)).empty());
}

TEST(AdaptivePalette, KeepsTheColoursOfAFewColourPicture) {
  for (int count : {1, 2, 7, 64}) {
    const Bitmap stripes = Stripes(count);
    const std::set<TColor> truth = Colours(stripes);
    const Palette p = AdaptivePalette(stripes, 256);
    EXPECT_EQ(std::set<TColor>(p.begin(), p.end()), truth) << count;
    // Dithering onto exact colours leaves every pixel as it was.
    const auto reduced = ReduceAdaptive(stripes);
    ASSERT_EQ(reduced->GetPixelFormat(), PixelFormat::pf8bit);
    EXPECT_EQ(RgbBytes(*reduced), RgbBytes(stripes)) << count;
  }
}

TEST(AdaptivePalette, EachEntryIsTheMeanOfItsPixels) {
  // Two colours in one histogram cell, one pixel each, and a far one: two entries.
  Bitmap b(3, 1, PixelFormat::pf24bit);
  b.SetPixel(0, 0, RGB(8, 8, 8));
  b.SetPixel(1, 0, RGB(12, 14, 10));
  b.SetPixel(2, 0, RGB(200, 100, 50));
  const Palette p = AdaptivePalette(b, 256);
  EXPECT_EQ(std::set<TColor>(p.begin(), p.end()), (std::set<TColor>{RGB(10, 11, 9), RGB(200, 100, 50)}));
}

TEST(ReduceAdaptive, BeatsTheCubeAndPassesPalettisedPicturesThrough) {
  const Bitmap photo = Photo(120, 90);
  const double cube = Psnr(RgbBytes(*ReducePicture(photo, pmNetscape, dkNearest, 8)), 360, RgbBytes(photo), 360, 120, 90);
  const auto adaptive = ReduceAdaptive(photo);
  EXPECT_LE(adaptive->GetPalette().size(), 256u);
  const double own = Psnr(RgbBytes(*adaptive), 360, RgbBytes(photo), 360, 120, 90);
  EXPECT_GT(own, cube + 10) << "cube " << cube << " dB, adaptive " << own << " dB";

  Bitmap eight = Photo(20, 10);
  eight.SetPixelFormat(PixelFormat::pf8bit);
  EXPECT_TRUE(*ReduceAdaptive(eight) == eight);
  EXPECT_TRUE(ReduceAdaptive(Bitmap(0, 0))->Empty());
}

// An animation as the morph builds one: a frame per picture, a loop extension on the first,
// a delay of 30 on each. With adaptive colours every frame is then recoloured.
std::unique_ptr<TGIFImage> Animation(const std::vector<Bitmap>& pictures, TGIFFrameColors colors) {
  auto animation = std::make_unique<TGIFImage>();
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    TGIFSubImage* frame = animation->Images()[animation->AddFrame(pictures[i])];
    if (i == 0) frame->ExtensionList().Append(std::make_unique<TGIFAppExtNSLoop>(frame));
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetDelayTime(30);
    frame->ExtensionList().Append(std::move(control));
    if (colors == fcAdaptive) RecolorFrame(*frame, pictures[i]);
  }
  return animation;
}

void Save(const TGIFImage& animation, const std::string& path) {
  FileStream out(path, FileStream::Mode::Create);
  animation.SaveToStream(out);
  out.Close();
}

TEST(RecolorFrame, KeepsThePositionAndTheExtensions) {
  const std::vector<Bitmap> pictures = {Photo(40, 30), Photo(40, 30, 5)};
  auto animation = Animation(pictures, fcAdaptive);
  ASSERT_EQ(animation->Images().Count(), 2);
  for (int i = 0; i < 2; ++i) {
    TGIFSubImage* frame = animation->Images()[i];
    ASSERT_NE(frame->ControlBlock(), nullptr);
    EXPECT_EQ(frame->ControlBlock()->DelayTime(), 30);
    EXPECT_EQ(frame->ExtensionList().Count(), i == 0 ? 2 : 1);
    EXPECT_EQ(frame->Left(), 0);
    EXPECT_EQ(frame->Width(), 40);
    EXPECT_LE(frame->LocalColors().Count(), 256);
  }
}

// The files as Pillow and giflib read them: same frames, loop and delays as the cube GIF,
// at most 256 colours per frame, each frame with its own colour table, and a PSNR at least
// 10 dB above the cube's on every frame.
TEST(AdaptiveGif, DecodesInPillowAndGiflibAndBeatsTheCube) {
  TempDir dir;
  std::vector<Bitmap> pictures;
  for (int k = 0; k < 4; ++k) pictures.push_back(Photo(90, 70, 6 * k));
  const std::string cubePath = dir / "cube.gif", adaptivePath = dir / "adaptive.gif";
  Save(*Animation(pictures, fcCube), cubePath);
  Save(*Animation(pictures, fcAdaptive), adaptivePath);

  auto decode = [&](const std::string& path, const std::string& folder) {
    fs::create_directories(folder);
    Outcome o = Shell(Python() + " " + Quote(kSource + "/tests/video/probe.py") + " gif " + Quote(path) + " " + Quote(folder));
    EXPECT_EQ(o.code, 0) << o.err;
    return o.out;
  };
  const std::string cube = decode(cubePath, dir / "cube"), adaptive = decode(adaptivePath, dir / "adaptive");
  EXPECT_EQ(adaptive.substr(0, adaptive.find(" colors=")), "frames=4 size=90x70");
  std::istringstream counts(adaptive.substr(adaptive.find("colors=") + 7));
  for (std::string n; std::getline(counts, n, ',');) EXPECT_LE(std::stoi(n), 256);

  for (int k = 0; k < 4; ++k) {
    const std::string name = "/frame_00" + std::to_string(k) + ".rgb";
    const std::string truth = RgbBytes(pictures[std::size_t(k)]);
    const double c = Psnr(ReadBytes(dir / "cube" + name), 270, truth, 270, 90, 70);
    const double a = Psnr(ReadBytes(dir / "adaptive" + name), 270, truth, 270, 90, 70);
    EXPECT_GT(a, c + 10) << "frame " << k << ": cube " << c << " dB, adaptive " << a << " dB";
  }

  // giflib: a clean file of four images, each with a colour table of its own of at most
  // 8 bits, and the same loop and delays as the cube file.
  const Outcome text = Shell("giftext " + Quote(adaptivePath));
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("GIF file terminated normally"), std::string::npos) << text.out;
  int images = 0, tables = 0;
  std::istringstream lines(text.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Image #", 0) == 0) ++images;
    if (line.find("Image Has Color Map") != std::string::npos) ++tables;
    if (auto at = line.find("Non Interlaced, BitsPerPixel = "); at != std::string::npos) {
      EXPECT_LE(std::stoi(line.substr(at + 31)), 8) << line;
    }
  }
  EXPECT_EQ(images, 4);
  EXPECT_EQ(tables, 4);
  const Outcome cubeText = Shell("giftext " + Quote(cubePath));
  auto extensions = [](const std::string& t) {
    std::string out;
    std::istringstream in(t);
    for (std::string line; std::getline(in, line);)
      if (line.find("Extension") != std::string::npos || line.find("Delay") != std::string::npos) out += line + "\n";
    return out;
  };
  EXPECT_EQ(extensions(text.out), extensions(cubeText.out));
}

}  // namespace
}  // namespace qx::videotest
