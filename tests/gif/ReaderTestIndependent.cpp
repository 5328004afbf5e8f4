// Files written by an independent tool (ImageMagick's convert) read back to the pixels and
// timing that the same tool decodes from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ReaderTestSupport.h"
#include "gif/GIFReader.h"

namespace qx {
namespace {

using namespace readertest;
namespace fs = std::filesystem;

bool HaveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

class GIFReaderIndependent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    char pattern[] = "/tmp/qx-gifreader-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (fs::path(dir_) / name).string(); }
  void Run(const std::string& command) {
    ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
  }
  static Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

// Every pixel of every frame, looked up in its active table, equals what convert decodes
// (its frames' RGBA bytes back to back; pixels it calls transparent are skipped: their
// colour is not part of the image).
void ExpectSamePixels(const GIFFileData& gif, const Bytes& rgba, const std::string& what) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < gif.frames.size(); ++i) {
    const GIFFrameData& f = gif.frames[i];
    const GIFColorTableData& table = f.localColors.Count() ? f.localColors : gif.globalColors;
    ASSERT_LE(at + f.pixels.size() * 4, rgba.size()) << what << " frame " << i;
    int differences = 0;
    for (std::size_t p = 0; p < f.pixels.size(); ++p, at += 4) {
      const std::uint8_t* want = &rgba[at];
      if (want[3] == 0) continue;
      const std::uint8_t* have = &table.rgb.at(std::size_t(f.pixels[p]) * 3);
      if (have[0] != want[0] || have[1] != want[1] || have[2] != want[2]) ++differences;
    }
    EXPECT_EQ(differences, 0) << what << " frame " << i;
  }
  EXPECT_EQ(at, rgba.size()) << what << ": frame count or sizes differ";
}

TEST_F(GIFReaderIndependent, PicturesOfManyKinds) {
  struct Case {
    const char* name;
    const char* make;  // convert arguments before the output file
    int frames;
  };
  const Case cases[] = {
      {"200 colours", "-size 40x30 -seed 7 plasma:fractal -colors 200", 1},
      {"interlaced", "-size 33x17 -seed 3 plasma:fractal -colors 16 -interlace GIF", 1},
      {"noise filling the string table", "-size 120x90 -seed 1 xc: +noise Random -colors 256", 1},
      {"two colours", "-size 9x5 pattern:checkerboard -monochrome", 1},
      {"transparent", "-size 10x10 xc:none -fill red -draw \"rectangle 2,2,6,6\"", 1},
      {"one pixel", "-size 1x1 xc:navy", 1},
      {"three frames", "-size 20x10 xc:red xc:lime -seed 5 plasma:fractal -colors 64", 3},
  };
  for (const Case& c : cases) {
    const std::string gifPath = Path("in.gif");
    Run(std::string("convert ") + c.make + " " + gifPath);
    const std::string raw = Path("frames.rgba");
    Run("convert " + gifPath + " -depth 8 rgba:" + raw);
    const Bytes file = ReadFile(gifPath);
    GIFFileData gif = ParseGIF(file.data(), file.size());
    EXPECT_EQ(gif.frames.size(), std::size_t(c.frames)) << c.name;
    ExpectSamePixels(gif, ReadFile(raw), c.name);
  }
}

TEST_F(GIFReaderIndependent, AnimationTiming) {
  const std::string gifPath = Path("anim.gif");
  Run("convert -delay 25 -loop 3 -dispose Background -size 6x4 xc:red xc:blue xc:yellow " + gifPath);
  const Bytes file = ReadFile(gifPath);
  GIFFileData gif = ParseGIF(file.data(), file.size());
  ASSERT_EQ(gif.frames.size(), 3u);
  int loops = -1;
  for (const auto& ext : gif.frames[0].extensions)
    if (ext.label == 0xFF && ext.subBlocks.size() > 1 && ext.subBlocks[1][0] == 1)
      loops = ext.subBlocks[1][1] | (ext.subBlocks[1][2] << 8);
  EXPECT_EQ(loops, 2);  // convert stores the repeats after the first play
  for (const auto& frame : gif.frames) {
    int delay = -1, disposal = -1;
    for (const auto& ext : frame.extensions)
      if (ext.label == 0xF9) {
        delay = ext.subBlocks[0][1] | (ext.subBlocks[0][2] << 8);
        disposal = (ext.subBlocks[0][0] >> 2) & 7;
      }
    EXPECT_EQ(delay, 25);
    EXPECT_EQ(disposal, 2);
  }
}

// The fixtures are decoded alike by convert: they are valid files, not just files this
// reader agrees with.
TEST_F(GIFReaderIndependent, FixturesAreValidForAnotherDecoder) {
  for (const char* name : {"tiny87a.gif", "interlaced8.gif", "extensions.gif", "tablefull.gif",
                           "deferredclear.gif"}) {
    const std::string raw = Path("frame.rgba");
    Run("convert '" + FixturePath(name) + "[0]' -depth 8 rgba:" + raw);
    const Bytes file = Fixture(name);
    ExpectSamePixels(ParseGIF(file.data(), file.size()), ReadFile(raw), name);
  }
}

}  // namespace
}  // namespace qx
