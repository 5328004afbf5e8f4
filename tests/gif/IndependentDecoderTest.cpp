// Files written by the engine decoded by independent decoders: Python's imaging library
// and giflib's tools (both installed by scripts/deps). Skipped when they are missing.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "GifTestSupport.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFPalettes.h"
#include "gif/GIFSubImage.h"

namespace qx {
namespace {

using namespace giftest;
namespace fs = std::filesystem;

// Runs a command and returns its standard output; exit status in status.
std::string Capture(const std::string& command, int& status) {
  std::string out;
  // The shell runs the command, so quotes and redirections in it work. Error output is dropped to
  // keep it out of the text that callers compare.
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) {
    // Any value but 0 counts as failure for the callers, so a pipe that can't be opened looks like
    // a command that failed.
    status = -1;
    return out;
  }
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  // This is the wait status, not the bare exit code. It is 0 only for a normal exit with code 0,
  // which is the one value callers test for.
  status = pclose(pipe);
  return out;
}

// The Python that has the imaging library (Debian's python3-pil goes with /usr/bin/python3).
std::string PythonWithPIL() {
  // The import itself is the probe: an interpreter that is missing and one without the library
  // both give a nonzero status, and the next is tried.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    int status = 0;
    Capture(std::string(python) + " -c 'import PIL.Image'", status);
    if (status == 0) return python;
  }
  // An empty result tells the tests to skip.
  return {};
}

// Looks giftext up on the path without running it.
bool HaveGiflib() { return std::system("command -v giftext >/dev/null 2>&1") == 0; }

// Gives each test its own temporary directory, which holds the files from Write and the decoding
// script and is deleted with them afterwards.
class IndependentDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qx-gifwriter-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // TearDown also runs when SetUp has failed; dir_ is then still empty and there is nothing to
    // delete.
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string Write(const TGIFImage& gif, const std::string& name) {
    std::string path = (fs::path(dir_) / name).string();
    gif.SaveToFile(path);
    return path;
  }

  // Frame count, then per frame: duration, loop and the RGB bytes in hex.
  std::vector<std::string> DecodeWithPIL(const std::string& python, const std::string& path) {
    std::string script = (fs::path(dir_) / "decode.py").string();
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the script before Python opens it.
    std::ofstream(script) << "import sys\n"
                             "from PIL import Image, ImageSequence\n"
                             "im = Image.open(sys.argv[1])\n"
                             "print(im.n_frames)\n"
                             "for f in ImageSequence.Iterator(im):\n"
                             "    print(f.info.get('duration'), f.info.get('loop'), f.size[0], f.size[1],\n"
                             "          f.convert('RGB').tobytes().hex())\n";
    int status = 0;
    // The paths reach the shell unquoted, so names passed to Write must not contain spaces or
    // shell characters.
    std::string out = Capture(python + " " + script + " " + path, status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    // The newline at the end adds no empty line, so n frames give n + 1 lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string dir_;
};

// Has to match the output of Python's bytes.hex(): lower case, two digits a byte, no separators,
// so 10 becomes "0a".
std::string Hex(const Bytes& rgb) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : rgb) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The RGB bytes a frame shows: each pixel's entry in its active table.
Bytes FrameRGB(const TGIFSubImage& frame) {
  Bytes rgb;
  const TGIFColorMap& table = frame.ActiveColorMap();
  // Pixels are taken in picture order for interlaced frames too; the interlaced cases compare this
  // with what the decoder shows.
  for (int i = 0; i < frame.PixelCount(); ++i) {
    const TGIFColor& c = table.Entry(frame.Pixels()[i]);
    rgb.insert(rgb.end(), {c.Red, c.Green, c.Blue});
  }
  return rgb;
}

std::unique_ptr<TGIFImage> ProgramAnimation(int frames, int width, int height) {
  auto gif = std::make_unique<TGIFImage>();
  for (int i = 0; i < frames; ++i) {
    // The seed differs by frame, so frames that are swapped or repeated show up as wrong pixels.
    int index = gif->AddFrame(Gradient(width, height, i * 3));
    TGIFSubImage* frame = gif->FrameList().ItemAt(index);
    // The loop extension goes on the first frame only, ahead of its control extension, yet the
    // decoder is expected to report loop 0 for each frame.
    if (i == 0) frame->ExtensionList().Append(std::make_unique<TGIFAppExtNSLoop>(frame));
    auto gce = std::make_unique<TGIFGraphicControlExtension>(frame);
    // GIF delays count hundredths of a second: 30 is the 300 milliseconds that the Python script
    // prints, while giftext shows the 30.
    gce->SetDelayTime(30);
    frame->ExtensionList().Append(std::move(gce));
  }
  return gif;
}

// A frame of pseudo-random pixels over a table of `colours` random colours.
void AddRandomFrame(TGIFImage& gif, int width, int height, int colours, std::uint32_t seed, bool interlaced,
                    bool globalTable) {
  auto frame = std::make_unique<TGIFSubImage>(&gif);
  frame->SetBounds(0, 0, width, height);
  TGIFColorMap& table = globalTable ? static_cast<TGIFColorMap&>(gif.GlobalColorMap()) : frame->LocalColors();
  while (table.Count() < colours) table.Add(NextRandom(seed) & 0xFFFFFF);
  // Adding colours has already moved seed on, so the pixels continue the sequence and don't replay
  // the values used for the table.
  std::uint32_t s = seed;
  // The remainder keeps each index inside the table; colours must be from 1 to 256 for it to fit a
  // byte.
  for (int i = 0; i < width * height; ++i) frame->Pixels()[i] = std::uint8_t(NextRandom(s) % std::uint32_t(colours));
  frame->SetInterlaced(interlaced);
  gif.AddFrame(std::move(frame));
}

TEST_F(IndependentDecoder, PILDecodesTheProgramAnimation) {
  const std::string python = PythonWithPIL();
  if (python.empty()) GTEST_SKIP() << "Python's imaging library is not installed";
  for (TGIFEncoding encoding : {enLZW, enRLE}) {
    auto gif = ProgramAnimation(4, 41, 29);
    gif->Encoding = encoding;
    std::vector<std::string> lines = DecodeWithPIL(python, Write(*gif, "program.gif"));
    // One line for the count and one for each of the 4 frames. It is fatal because the loop below
    // indexes the lines.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "4");
    for (int i = 0; i < 4; ++i) {
      // Expected colours straight from the source pictures: the cube colour of each pixel.
      Bitmap picture = Gradient(41, 29, i * 3);
      Bytes rgb;
      for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 41; ++x) {
          // CubeIndex rounds each channel to one of six levels by (c + 3) / 51: 47 gives 0, 48
          // gives 1 and 255 gives 5. White is thus 36 * 5 + 6 * 5 + 5 = 215, and the palette must
          // hold the cube in that order.
          TColor c = NetscapePalette()[std::size_t(CubeIndex(picture.Pixel(x, y)))];
          rgb.insert(rgb.end(), {std::uint8_t(GetRValue(c)), std::uint8_t(GetGValue(c)), std::uint8_t(GetBValue(c))});
        }
      EXPECT_EQ(lines[std::size_t(i + 1)], "300 0 41 29 " + Hex(rgb)) << "frame " << i << " encoding " << int(encoding);
    }
  }
}

TEST_F(IndependentDecoder, PILDecodesFullTablesInterlaceAndGlobalColours) {
  const std::string python = PythonWithPIL();
  if (python.empty()) GTEST_SKIP() << "Python's imaging library is not installed";
  // The 60,000 random pixels over 256 colours rarely repeat a sequence, so the 4096 codes run out
  // again and again. The heights of 21 and 10 are no multiples of 8, which leaves the interlace
  // passes uneven.
  struct Case {
    const char* what;
    int width, height, colours;
    bool interlaced, global;
    TGIFEncoding encoding;
  } cases[] = {
      {"table fills and clears", 300, 200, 256, false, false, enLZW},
      {"two colours", 17, 5, 2, false, false, enLZW},
      {"interlaced on a global table", 13, 21, 16, true, true, enLZW},
      {"interlaced run-length", 7, 10, 4, true, true, enRLE},
      {"one pixel", 1, 1, 3, false, false, enLZW},
  };
  for (const Case& c : cases) {
    TGIFImage gif;
    gif.Encoding = c.encoding;
    AddRandomFrame(gif, c.width, c.height, c.colours, 99, c.interlaced, c.global);
    std::vector<std::string> lines = DecodeWithPIL(python, Write(gif, "case.gif"));
    ASSERT_EQ(lines.size(), 2u) << c.what;
    EXPECT_EQ(lines[0], "1") << c.what;
    std::string want = std::to_string(c.width) + " " + std::to_string(c.height) + " " +
                       Hex(FrameRGB(*gif.FrameList().ItemAt(0)));
    // These files carry no delay or loop extension, so only the size and pixels at the end of the
    // line are checked, not what the decoder prints before them.
    EXPECT_NE(lines[1].find(want), std::string::npos) << c.what;
  }
}

TEST_F(IndependentDecoder, GiflibReadsStructureAndPixels) {
  if (!HaveGiflib()) GTEST_SKIP() << "giflib's tools are not installed";
  auto gif = ProgramAnimation(3, 60, 45);
  TGIFSubImage* repeated = gif->FrameList().ItemAt(1);
  gif->AddFrame(repeated);  // a frame written at two positions
  const std::string path = Write(*gif, "program.gif");
  int status = 0;
  std::string text = Capture("giftext " + path, status);
  ASSERT_EQ(status, 0);
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    // Moving on by one character from each match finds the next one and makes sure the loop ends.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // Three frames were built, but the second is listed twice, so four images and four delays must
  // be in the file.
  EXPECT_EQ(count("Image #"), 4u);
  EXPECT_EQ(count("DelayTime: 30"), 4u);
  EXPECT_EQ(count("Screen Size - Width = 60, Height = 45"), 1u);
  EXPECT_EQ(count("GIF file terminated normally"), 1u);
  std::string raw = Capture("giftext -r " + path, status);
  ASSERT_EQ(status, 0);
  Bytes want;
  for (int i = 0; i < gif->FrameList().Count(); ++i) {
    const TGIFSubImage* f = gif->FrameList().ItemAt(i);
    want.insert(want.end(), f->Pixels(), f->Pixels() + f->PixelCount());
  }
  // Compares palette indexes, not colours: 4 images of 60 * 45 = 2700 bytes, with the repeated
  // frame's pixels appearing twice.
  EXPECT_EQ(Bytes(raw.begin(), raw.end()), want);
}

}  // namespace
}  // namespace qx
