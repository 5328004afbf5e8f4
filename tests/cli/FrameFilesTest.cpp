// The numbered frame files: the picture registry's bytes, the same whether a frame's file
// was encoded ahead on the thread that made it or when its turn came.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CliTestSupport.h"
#include "cli/CliRunner.h"
#include "cli/FrameFiles.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Picture.h"
#include "platform/Stream.h"

namespace qx::cli {
namespace {

Bitmap Frame(int w, int h, PixelFormat pf, int seed) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(37 * x + seed, 51 * y, 13 * seed));
  b.SetPixelFormat(pf);
  return b;
}

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(FrameFiles, PreparedOrNotTheFilesHoldTheFormatsBytes) {
  Picture::RegisterFileWriter("sz", "Sizes (*.sz)|*.sz", [](const Bitmap& b, Stream& out) {
    const std::string text = std::to_string(b.Width()) + "," + std::to_string(b.Height());
    out.WriteBuffer(text.data(), text.size());
  });
  const std::vector<Bitmap> frames = {Frame(7, 5, PixelFormat::pf24bit, 1), Frame(6, 4, PixelFormat::pf8bit, 2),
                                      Frame(9, 3, PixelFormat::pf4bit, 3)};
  for (const char* format : {"bmp", "sz"}) {
    TempDir dir;
    auto in = [&](const char* folder) {
      return [&, folder, format](int n) { return dir / (folder + ("/morph_00" + std::to_string(n)) + "." + format); };
    };
    FrameFilesOutput ahead(format, in("ahead"));
    FrameFilesOutput inTurn(format, in("turn"));
    fs::create_directories(dir / "ahead");
    fs::create_directories(dir / "turn");
    // Frames prepared on threads of their own, in any order; Add then gets no pixels.
    std::vector<std::thread> threads;
    std::vector<char> prepared(frames.size());
    for (int i = int(frames.size()) - 1; i >= 0; --i)
      threads.emplace_back([&, i] { prepared[std::size_t(i)] = ahead.Prepare(frames[std::size_t(i)], i); });
    for (std::thread& t : threads) t.join();
    const Bitmap none;
    for (int i = 0; i < int(frames.size()); ++i) {
      // A BMP file is written from the frame itself, which is then still needed.
      EXPECT_EQ(prepared[std::size_t(i)], std::string(format) != "bmp") << format;
      ahead.Add(prepared[std::size_t(i)] ? none : frames[std::size_t(i)], i);
      inTurn.Add(frames[std::size_t(i)], i);
    }
    ahead.Finish();
    inTurn.Finish();
    const std::string ext = std::string(".") + format;
    for (int i = 0; i < int(frames.size()); ++i) {
      const std::string name = "morph_00" + std::to_string(i + 1) + ext;
      MemoryStream expected;
      Picture::Writable(format)->writer(frames[std::size_t(i)], expected);
      const std::string bytes(expected.Data().begin(), expected.Data().end());
      EXPECT_EQ(ReadBytes(dir / "ahead/" + name), bytes) << name;
      EXPECT_EQ(ReadBytes(dir / "turn/" + name), bytes) << name;
    }
  }
  // A BMP frame file is the bitmap's own file.
  TempDir dir;
  FrameFilesOutput bmp("bmp", [&](int n) { return dir / FrameFileName("cross", n, 1200, ".bmp"); });
  bmp.Add(frames[1], 41);
  frames[1].SaveToFile(dir / "own.bmp");
  EXPECT_EQ(ReadBytes(dir / "cross_0042.bmp"), ReadBytes(dir / "own.bmp"));
}

TEST(FrameFiles, FailuresNameTheFormatOrTheFile) {
  TempDir dir;
  auto path = [&](int n) { return dir / ("missing/warp_00" + std::to_string(n) + ".bmp"); };
  EXPECT_EQ(Message([&] { FrameFilesOutput("png", path); }), "PNG frames are not available in this program");
  FrameFilesOutput files("bmp", path);
  EXPECT_EQ(Message([&] { files.Add(Frame(3, 3, PixelFormat::pf24bit, 0), 0); }), "Cannot create file " + path(1));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qx::cli
