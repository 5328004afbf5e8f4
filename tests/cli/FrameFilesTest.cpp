// The numbered frame files: the picture registry's bytes, the same whether a frame's file
// was encoded ahead on the thread that made it or when its turn came.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CliTestSupport.h"
#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "cli/FrameFiles.h"
#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"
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


// A stand-in "png" writer for the run below: the frame's BMP bytes, each call counted with
// whether it ran on the thread that runs the sequence. Unregistered again afterwards.
class CountingPngWriter {
 public:
  std::atomic<int> calls{0}, onRunThread{0};
  bool fail = false;
  explicit CountingPngWriter(std::thread::id runThread) : runThread_(runThread) {
    Picture::RegisterFileWriter("png", "PNG (*.png)|*.png", [this](const Bitmap& b, Stream& out) {
      ++calls;
      if (std::this_thread::get_id() == runThread_) ++onRunThread;
      if (fail) throw Exception("the disk is full");
      WriteBmp(b, out);
    });
  }
  ~CountingPngWriter() { Picture::RegisterFileWriter("png", "", nullptr); }

 private:
  std::thread::id runThread_;
};

// Morph, warp and cross encode their frame files on the threads that made the frames:
// the same files, in the same order, as the BMP frames written in turn; a failure of the
// writer names the file, as it does when the frame is encoded in its turn.
TEST(FrameFiles, WarpAndCrossEncodeTheirFramesOnTheirOwnThreads) {
  CountingPngWriter png(std::this_thread::get_id());
  const std::string samples = std::string(QX_SOURCE_DIR) + "/samples/";
  struct Case {
    const char* command;
    const char* prefix;
    int files;
  } cases[] = {{"morph", "morph", 5}, {"warp", "warp", 10}, {"cross", "cross", 5}};
  for (const Case& c : cases) {
    TempDir dir;
    auto run = [&](const char* out, bool asPng) {
      std::vector<std::string> args = {c.command, samples + "face.bmp", samples + "cat.bmp", "--frames", "5",
                                       "--out", dir / out};
      if (asPng) args.push_back("--png");
      RunEnvironment env;
      cli::Run(ParseCommandLine(args), env);
    };
    png.calls = 0;
    png.onRunThread = 0;
    run("png", true);
    run("bmp", false);
    EXPECT_EQ(png.calls, c.files) << c.command;
    EXPECT_EQ(png.onRunThread, 0) << c.command;
    for (int n = 1; n <= c.files; ++n) {
      const std::string name = FrameFileName(c.prefix, n, c.files, "");
      const std::string bmp = ReadBytes(dir / ("bmp/" + name + ".bmp"));
      EXPECT_FALSE(bmp.empty()) << name;
      EXPECT_EQ(ReadBytes(dir / ("png/" + name + ".png")), bmp) << name;
    }
    png.fail = true;
    EXPECT_EQ(Message([&] { run("failed", true); }), dir / ("failed/" + FrameFileName(c.prefix, 1, c.files, ".png")) + ": the disk is full")
        << c.command;
    png.fail = false;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bmp", "failed", "png"})) << c.command;
    EXPECT_TRUE(fs::is_empty(dir / "failed")) << c.command;
  }
}

}  // namespace
}  // namespace qx::cli
