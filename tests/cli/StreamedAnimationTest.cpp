// The morph's files written as the frames come hold the bytes of the desktop's way: the whole
// animation kept in memory (made cyclic on request), then saved and exported.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CliTestSupport.h"
#include "cli/AnimationOutput.h"
#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "gif/GIFImage.h"
#include "mesh/Malha.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Picture.h"
#include "results/AnimationFiles.h"
#include "results/AviExport.h"
#include "results/CyclicAnimation.h"
#include "sequences/MorphUnit.h"
#include "sequences/SequenceHost.h"

namespace qx::cli {
namespace {

// Keeps the animation, as the desktop's result windows do.
class KeepingHost : public SequenceHost {
 public:
  std::unique_ptr<TGIFImage> animation;
  void OpenResult(const Picture&, const std::string&, WindowPlace) override {}
  void OpenAnimation(std::unique_ptr<TGIFImage> a, int, int, const std::string&, WindowPlace) override {
    animation = std::move(a);
  }
  void SetGauge(int) override {}
  void Repaint() override {}
};

// A 24-bit picture with smooth gradients and a seam, different for each seed.
Picture Pattern(int width, int height, int seed) {
  auto bitmap = std::make_unique<Bitmap>(width, height, PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap->ScanLine(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = std::uint8_t(x * 255 / width + seed * 40);
      row[3 * x + 1] = std::uint8_t(y * 255 / height ^ (seed * 17));
      row[3 * x + 2] = std::uint8_t((x + 2 * y) * seed * 7 / 3 + (x > width / 2 ? 90 : 0));
    }
  }
  Picture p;
  p.SetGraphic(std::move(bitmap));
  return p;
}

// The regular n x n grid with its inner nodes moved by a seeded amount.
TMalha MovedGrid(int n, int width, int height, int seed) {
  TMalha m;
  IniciaMalha(m, n, width, height);
  for (int r = 1; r < n - 1; ++r)
    for (int c = 1; c < n - 1; ++c) {
      m.Pontos[r][c].X += (r * 7 + c * 3 + seed) % 5 - 2;
      m.Pontos[r][c].Y += (r * 5 + c * 11 + seed) % 5 - 2;
    }
  return m;
}

struct Case {
  int width, height, frames;
  bool cyclic, gif, avi;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.width << "x" << c.height << ", " << c.frames << " frames" << (c.cyclic ? ", cyclic" : "")
      << (c.gif ? ", GIF" : "") << (c.avi ? ", AVI" : "");
}

class StreamedAnimation : public ::testing::TestWithParam<Case> {};

TEST_P(StreamedAnimation, FilesEqualTheInMemoryAnimationSaved) {
  const Case c = GetParam();
  TempDir dir;
  Picture a = Pattern(c.width, c.height, 1), b = Pattern(c.width, c.height, 2);
  const TMalha ms = MovedGrid(5, c.width, c.height, 0), md = MovedGrid(5, c.width, c.height, 3);

  // In memory: the builder's animation, then the files of it.
  KeepingHost host;
  morphSequence(host, a, b, ms, md, c.frames);
  ASSERT_TRUE(host.animation);
  TGIFImage& animation = *host.animation;
  if (c.cyclic) appendCyclicFrames(animation);
  if (c.gif) saveAnimationGif(animation, dir / "memory.gif", 1);
  if (c.avi) {
    std::unique_ptr<TGIFImage> copy = copyAnimation(animation);
    exportAvi(*copy, dir / "memory.avi");
  }

  // Streamed: the command line on the same pictures and meshes.
  a.SaveToFile(dir / "a.bmp");
  b.SaveToFile(dir / "b.bmp");
  SalvaMalha(ms, dir / "a.msh");
  SalvaMalha(md, dir / "b.msh");
  CliOptions o;
  o.command = Command::Morph;
  o.source = dir / "a.bmp";
  o.destination = dir / "b.bmp";
  o.sourceMesh = dir / "a.msh";
  o.destinationMesh = dir / "b.msh";
  o.frames = c.frames;
  o.writeFrames = false;
  o.cyclic = c.cyclic;
  if (c.gif) o.gif = dir / "streamed.gif";
  if (c.avi) o.avi = dir / "streamed.avi";
  std::FILE* err = std::tmpfile();
  cli::Run(o, {nullptr, err, false});
  std::fclose(err);

  if (c.gif) {
    const std::string memory = ReadBytes(dir / "memory.gif");
    ASSERT_GT(memory.size(), 13u);
    EXPECT_TRUE(memory == ReadBytes(dir / "streamed.gif"));
  }
  if (c.avi) {
    const std::string memory = ReadBytes(dir / "memory.avi");
    ASSERT_GT(memory.size(), 1064u);
    EXPECT_TRUE(memory == ReadBytes(dir / "streamed.avi"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamedAnimation,
                         ::testing::Values(Case{24, 18, 2, false, true, true},
                                           Case{24, 18, 2, true, true, true},
                                           Case{37, 21, 6, false, true, true},
                                           Case{37, 21, 6, true, true, true},
                                           Case{37, 21, 5, true, true, false},
                                           Case{37, 21, 5, true, false, true},
                                           Case{64, 48, 4, false, false, true}));

// The adaptive GIF is the same with or without the AVI beside it: without one, frames after
// the first take their own colours without passing through the cube.
TEST(AnimationFilesOutput, AdaptiveGifAloneEqualsAdaptiveGifBesideTheAvi) {
  for (bool cyclic : {false, true}) {
    TempDir dir;
    const Picture a = Pattern(37, 21, 1), b = Pattern(37, 21, 2);
    AnimationFilesOutput both(dir / "both.gif", dir / "both.avi", cyclic, fcAdaptive);
    AnimationFilesOutput alone(dir / "alone.gif", "", cyclic, fcAdaptive);
    for (int i = 0; i < 5; ++i) {
      // Frames between the two pictures, each of its own colours.
      Bitmap frame = *a.AsBitmap();
      const Bitmap& other = *b.AsBitmap();
      for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width() * 3; ++x)
          frame.ScanLine(y)[x] = std::uint8_t((frame.ScanLine(y)[x] * (4 - i) + other.ScanLine(y)[x] * i) / 4);
      both.Add(frame, i);
      alone.Add(frame, i);
    }
    both.Finish();
    alone.Finish();
    const std::string gif = ReadBytes(dir / "both.gif");
    ASSERT_GT(gif.size(), 13u);
    EXPECT_TRUE(gif == ReadBytes(dir / "alone.gif")) << (cyclic ? "cyclic" : "");
  }
}

// Frames prepared ahead on other threads, in any order (some not at all, some let go), give
// the bytes of frames added one by one.
TEST(AnimationFilesOutput, FramesPreparedAheadWriteTheSameFiles) {
  TempDir dir;
  std::vector<Bitmap> frames;
  for (int k = 0; k < 7; ++k) frames.push_back(*Pattern(37, 21, k + 1).AsBitmap());
  const Bitmap none;
  for (const bool cyclic : {false, true}) {
    for (const TGIFFrameColors colors : {fcCube, fcAdaptive}) {
      const std::string tag = std::to_string(cyclic) + std::to_string(int(colors));
      {
        AnimationFilesOutput plain(dir / ("plain" + tag + ".gif"), dir / ("plain" + tag + ".avi"), cyclic, colors);
        for (int k = 0; k < 7; ++k) plain.Add(frames[std::size_t(k)], k);
        plain.Finish();
      }
      {
        AnimationFilesOutput ahead(dir / ("ahead" + tag + ".gif"), dir / ("ahead" + tag + ".avi"), cyclic, colors);
        std::vector<std::thread> threads;
        for (const int k : {5, 1, 0, 6, 3}) {
          threads.emplace_back([&, k] { EXPECT_TRUE(ahead.Prepare(frames[std::size_t(k)], k)); });
        }
        for (std::thread& t : threads) t.join();
        // Prepared frames are not needed again; 2 and 4 are made in Add.
        for (int k = 0; k < 7; ++k) ahead.Add(k == 2 || k == 4 ? frames[std::size_t(k)] : none, k);
        ahead.Finish();
      }
      EXPECT_TRUE(ReadBytes(dir / ("plain" + tag + ".gif")) == ReadBytes(dir / ("ahead" + tag + ".gif"))) << tag;
      EXPECT_TRUE(ReadBytes(dir / ("plain" + tag + ".avi")) == ReadBytes(dir / ("ahead" + tag + ".avi"))) << tag;
    }
  }
}

// Frames come in order: one out of place is refused, not written.
TEST(AnimationFilesOutput, RefusesFramesOutOfOrder) {
  TempDir dir;
  AnimationFilesOutput out(dir / "x.gif", dir / "x.avi", false);
  Bitmap frame(8, 6);
  out.Add(frame, 0);
  EXPECT_THROW(out.Add(frame, 2), Exception);
}

}  // namespace
}  // namespace qx::cli
