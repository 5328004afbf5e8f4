// Animated playback: the painter's timing, loops, disposal and drawing, and how the container
// starts and stops it. The test thread stands in for the user-interface thread and runs the
// painter's drawing steps through its own synchroniser; a fake clock and fake waits make the
// timing exact.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFPainter.h"
#include "gif/GIFSubImage.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Threads.h"

namespace qx {
namespace {

constexpr TColor kFrameColors[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};

// One frame of a test animation: a single colour over its bounds.
struct FrameSpec {
  int delay = 30;        // hundredths; -1: no graphic control extension
  int disposal = 0;
  TRect bounds{0, 0, 8, 8};
};

constexpr int kNoLoopExtension = -1;

// An animation whose frame i is painted in kFrameColors[i]; frame 0 carries the looping
// extension unless loopCount is kNoLoopExtension.
std::unique_ptr<TGIFImage> Animation(const std::vector<FrameSpec>& specs, int loopCount = 0) {
  auto image = std::make_unique<TGIFImage>();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const FrameSpec& spec = specs[i];
    auto frame = std::make_unique<TGIFSubImage>(image.get());
    frame->SetBounds(spec.bounds.Left, spec.bounds.Top, spec.bounds.Width(), spec.bounds.Height());
    frame->LocalColors().Add(kFrameColors[i % 4]);  // every pixel is index 0
    frame->LocalColors().Add(clBlack);
    if (i == 0 && loopCount != kNoLoopExtension) {
      auto loop = std::make_unique<TGIFAppExtNSLoop>(frame.get());
      loop->LoopCount = std::uint16_t(loopCount);
      frame->ExtensionList().Append(std::move(loop));
    }
    if (spec.delay >= 0) {
      auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
      control->SetDelayTime(spec.delay);
      control->SetDisposalMethod(spec.disposal);
      frame->ExtensionList().Append(std::move(control));
    }
    image->AddFrame(std::move(frame));
  }
  return image;
}

std::vector<FrameSpec> Frames(int count, int delay = 30) { return std::vector<FrameSpec>(std::size_t(count), {delay}); }

// The painter's clock and waits. The clock moves only when the painter waits (by the wait,
// plus `overrun` ms for the step that follows). The first `freeWaits` delays return at once;
// later ones wait on the painter's event until it is stopped.
class FakeTiming {
 public:
  TGIFPainterPort Port(Synchronizer& sync) {
    TGIFPainterPort port;
    port.Sync = &sync;
    port.Clock = [this] { return now_.load(); };
    port.Wait = [this](AutoResetEvent& event, int ms) {
      {
        std::lock_guard lock(mutex_);
        waits_.push_back(ms);
        if (int(waits_.size()) <= freeWaits_) {
          now_ += std::uint32_t(std::max(ms, 0) + overrun_);
          return false;
        }
      }
      return event.Wait(kWaitForever);
    };
    port.Sleep = [this](int ms) {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(ms);
      now_ += std::uint32_t(ms);
    };
    return port;
  }
  void SetFreeWaits(int n) { freeWaits_ = n; }
  void SetOverrun(int ms) { overrun_ = ms; }
  std::vector<int> Waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  std::vector<int> Sleeps() const {
    std::lock_guard lock(mutex_);
    std::vector<int> slept;
    for (int ms : sleeps_)
      if (ms > 0) slept.push_back(ms);
    return slept;
  }

 private:
  mutable std::mutex mutex_;
  std::atomic<std::uint32_t> now_{5000};
  int freeWaits_ = INT_MAX;
  int overrun_ = 0;
  std::vector<int> waits_;
  std::vector<int> sleeps_;
};

class PainterTest : public ::testing::Test {
 protected:
  // Declared before every image so that images (and their painters) go first.
  Synchronizer sync;
  FakeTiming timing;
  std::vector<int> shown;  // the frame of every before-frame hook, in order
  std::vector<TColor> painted;  // RenderBitmap's top-left pixel after every frame
  int starts = 0, loops = 0, ends = 0;

  void Attach(TGIFImage& image, bool fakeTiming = true) {
    image.PainterPort = fakeTiming ? timing.Port(sync) : TGIFPainterPort{&sync, {}, {}, {}};
    image.OnStartPaint = [this](const void*) { ++starts; };
    image.OnPaint = [this](const void* sender) {
      shown.push_back(static_cast<const TGIFPainter*>(sender)->CurrentFrame());
    };
    image.OnAfterPaint = [this, &image](const void*) {
      if (image.RenderBitmap()) painted.push_back(image.RenderBitmap()->Pixel(0, 0));
    };
    image.OnLoop = [this](const void*) { ++loops; };
    image.OnEndPaint = [this](const void*) { ++ends; };
  }

  // Runs the painter's drawing steps until done() holds (false after 20 s).
  bool RunUntil(const std::function<bool()>& done) { return sync.WaitFor(done, 20000); }
  bool RunUntilWaits(std::size_t n) {
    return RunUntil([&] { return timing.Waits().size() >= n; });
  }
};

// A canvas over a bitmap of its own.
struct Surface {
  Bitmap bitmap;
  Canvas canvas;
  explicit Surface(int size = 8, TColor fill = clWhite) : bitmap(size, size), canvas(bitmap) {
    canvas.BrushColor = fill;
    canvas.FillRect({0, 0, size, size});
  }
};

// Timing ---------------------------------------------------------------------------------------

TEST(PainterTimingTest, AWaitIsTheDelayIn12MsUnitsLessHalfTheOverrunScaledBySpeed) {
  struct Case {
    int delay, speed, overrun, wait;
  } cases[] = {
      {30, 100, 0, 360},  {30, 200, 0, 180},  {30, 50, 0, 720},   {30, 100, 40, 340},
      {30, 100, 41, 340},  // the halving truncates toward zero
      {30, 100, -41, 380}, {3, 100, 0, 36},    {10, 100, 0, 120},  {10, 300, 0, 40},
      {1, 300, 0, 4},      // 12 x 100 / 300 = 4
      {1, 800, 0, 2},      // 1.5 rounds to 2
      {30, 100, 1000, -140},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GIFFrameWait(c.delay, c.speed, c.overrun), c.wait) << c.delay << " " << c.speed << " " << c.overrun;
  EXPECT_EQ(GIFFrameWait(30, 0, 0), std::nullopt);
  EXPECT_EQ(GIFFrameWait(60000, 1, std::int64_t(INT_MIN)), std::nullopt);
}

TEST(PainterTimingTest, DelaysBelow3AreRaisedAndMissingOrZeroDelaysBecome10) {
  struct Case {
    int delay;  // -1: no graphic control extension
    bool threaded;
    int units;
  } cases[] = {{1, true, 3},    {2, true, 3},     {3, true, 3},       {30, true, 30},     {0, true, 10},
               {-1, true, 10},  {5000, true, 5000}, {5000, false, 1000}, {2, false, 3}, {-1, false, 10}};
  for (const Case& c : cases) {
    auto image = Animation({{c.delay}});
    EXPECT_EQ(GIFFrameDelay(*image->FrameList()[0], c.threaded), c.units) << c.delay << " " << c.threaded;
  }
}

TEST_F(PainterTest, EachFrameWaitsItsDelayScaledBySpeed) {
  struct Case {
    int delay;
    int speed;
    int wait;
  } cases[] = {{30, 100, 360}, {30, 200, 180}, {1, 100, 36}, {2, 100, 36}, {0, 100, 120}, {-1, 100, 120}};
  for (const Case& c : cases) {
    FakeTiming fresh;
    fresh.SetFreeWaits(3);
    auto image = Animation(Frames(3, c.delay));
    image->SpeedPercent = c.speed;
    image->PainterPort = fresh.Port(sync);
    Surface surface;
    image->Draw(surface.canvas, {0, 0, 8, 8});
    ASSERT_TRUE(RunUntil([&] { return fresh.Waits().size() >= 4; }));
    // Frame 0 is shown at once; every later frame (and frame 0 again) after one wait.
    EXPECT_EQ(fresh.Waits(), std::vector<int>(4, c.wait)) << c.delay << " " << c.speed;
  }
}

TEST_F(PainterTest, AStepThatOverrunsShortensTheNextWaitByHalfTheOverrun) {
  auto image = Animation(Frames(4));
  Attach(*image);
  timing.SetOverrun(40);
  timing.SetFreeWaits(3);
  Surface surface;
  image->Draw(surface.canvas, {0, 0, 8, 8});
  ASSERT_TRUE(RunUntilWaits(4));
  EXPECT_EQ(timing.Waits(), (std::vector<int>{360, 340, 340, 340}));
}

TEST_F(PainterTest, AtSpeed0AThreadedPainterWaitsUntilStopped) {
  auto image = Animation(Frames(3));
  Attach(*image);
  image->SpeedPercent = 0;
  timing.SetFreeWaits(0);
  Surface surface;
  image->Draw(surface.canvas, {0, 0, 8, 8});
  ASSERT_TRUE(RunUntilWaits(1));
  EXPECT_EQ(timing.Waits(), std::vector<int>{kWaitForever});
  image->StopDrawPainter();
  EXPECT_EQ(shown, std::vector<int>{0});
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(image->DrawPainter(), nullptr);
}

// Loops ------------------------------------------------------------------------------------

TEST_F(PainterTest, TheLoopCountSaysHowManyPassesArePlayed) {
  const TGIFDrawOptions noLoop = kDefaultRenderFlags & TGIFDrawOptions(~rfLoop);
  struct Case {
    int loopCount;
    TGIFDrawOptions flags;
    std::vector<int> shown;  // empty: plays for ever
  } cases[] = {
      {3, kDefaultRenderFlags, {0, 1, 0, 1, 0, 1}},
      {1, kDefaultRenderFlags, {0, 1}},
      {3, noLoop, {0, 1}},
      {0, noLoop, {0, 1}},
      {kNoLoopExtension, kDefaultRenderFlags, {0, 1}},
      {0, kDefaultRenderFlags, {}},
      {3, kDefaultRenderFlags | rfLoopForever, {}},
  };
  for (const Case& c : cases) {
    shown.clear();
    FakeTiming fresh;
    fresh.SetFreeWaits(9);
    auto image = Animation(Frames(2), c.loopCount);
    Attach(*image);
    image->PainterPort = fresh.Port(sync);
    image->SetRenderFlags(c.flags);
    Surface surface;
    image->Draw(surface.canvas, {0, 0, 8, 8});
    ASSERT_TRUE(RunUntil([&] { return image->PainterCount() == 0 || fresh.Waits().size() >= 10; }));
    if (c.shown.empty()) {
      // Ten frames shown, the painter still playing in its eleventh delay.
      EXPECT_EQ(shown, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1})) << c.loopCount;
      EXPECT_EQ(image->PainterCount(), 1);
    } else {
      EXPECT_EQ(shown, c.shown) << c.loopCount << " " << c.flags;
      EXPECT_EQ(image->DrawPainter(), nullptr);  // a painter that ran out has ended
    }
  }
}

TEST_F(PainterTest, APainterThatRunsOutEndsAndLeavesTheLastFrameShown) {
  auto image = Animation(Frames(3), 2);
  Attach(*image);
  Surface surface;
  image->Draw(surface.canvas, {0, 0, 8, 8});
  ASSERT_TRUE(RunUntil([&] { return image->PainterCount() == 0; }));
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(loops, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(image->DrawPainter(), nullptr);
  ASSERT_NE(image->RenderBitmap(), nullptr);
  EXPECT_EQ(image->RenderBitmap()->Pixel(3, 3), kFrameColors[2]);
  // Later paints copy the last frame.
  Surface again;
  image->Draw(again.canvas, {0, 0, 8, 8});
  EXPECT_EQ(again.bitmap.Pixel(5, 5), kFrameColors[2]);
}

TEST_F(PainterTest, APainterThatIsNotThreadedPlaysOnePassAtOnceSleepingInSlices) {
  auto image = Animation(Frames(3), 0);
  Attach(*image);
  image->SetRenderFlags(kDefaultRenderFlags & TGIFDrawOptions(~rfThreaded));
  Surface surface;
  image->Draw(surface.canvas, {0, 0, 8, 8});
  // All of it ran inside Draw: one delay unit before frame 0, 360 ms in slices before the others.
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(timing.Sleeps(), (std::vector<int>{12, 100, 100, 100, 60, 100, 100, 100, 60}));
  EXPECT_EQ(image->PainterCount(), 0);
  EXPECT_EQ(image->DrawPainter(), nullptr);
  EXPECT_EQ(painted, (std::vector<TColor>{kFrameColors[0], kFrameColors[1], kFrameColors[2]}));
}

// Drawing ----------------------------------------------------------------------------------

TEST_F(PainterTest, ASingleFrameOrAnImageThatDoesNotAnimateIsDrawnWithoutAPainter) {
  for (bool animate : {true, false}) {
    auto image = Animation(Frames(animate ? 1 : 3));
    Attach(*image);
    if (!animate) image->SetRenderFlags(kDefaultRenderFlags & TGIFDrawOptions(~rfAnimate));
    Surface surface(16);
    image->Draw(surface.canvas, {0, 0, 16, 16});
    EXPECT_EQ(surface.bitmap.Pixel(15, 15), kFrameColors[0]);
    EXPECT_EQ(image->DrawPainter(), nullptr);
    EXPECT_EQ(image->PainterCount(), 0);
    EXPECT_EQ(image->RenderBitmap(), nullptr);
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(timing.Waits().empty());
  }
}

TEST_F(PainterTest, TheFirstPaintShowsFrame0AndLaterPaintsCopyRenderBitmapWithoutASecondPainter) {
  auto image = Animation(Frames(3));
  Attach(*image);
  timing.SetFreeWaits(0);  // the painter stays in its first delay
  Surface first(16);
  image->Draw(first.canvas, {0, 0, 16, 16});
  EXPECT_EQ(first.bitmap.Pixel(0, 0), kFrameColors[0]);
  EXPECT_EQ(first.bitmap.Pixel(15, 15), kFrameColors[0]);
  TGIFPainter* painter = image->DrawPainter();
  ASSERT_NE(painter, nullptr);
  ASSERT_NE(image->RenderBitmap(), nullptr);
  EXPECT_EQ(image->RenderBitmap()->Width(), 8);

  // What RenderBitmap holds is what the next paints show, stretched or tiled.
  image->RenderBitmap()->SetPixel(0, 0, clAqua);
  Surface second(16);
  image->Draw(second.canvas, {0, 0, 16, 16});
  EXPECT_EQ(second.bitmap.Pixel(1, 1), clAqua);
  EXPECT_EQ(second.bitmap.Pixel(2, 2), kFrameColors[0]);
  image->SetRenderFlags(image->RenderFlags() | rfTile);  // stops the painter: a new one starts
  Surface tiled(16);
  image->Draw(tiled.canvas, {0, 0, 16, 16});
  image->RenderBitmap()->SetPixel(0, 0, clAqua);
  image->Draw(tiled.canvas, {0, 0, 16, 16});
  EXPECT_EQ(tiled.bitmap.Pixel(8, 8), clAqua);
  EXPECT_EQ(tiled.bitmap.Pixel(9, 9), kFrameColors[0]);

  EXPECT_EQ(starts, 2);
  EXPECT_EQ(image->PainterCount(), 1);
}

TEST_F(PainterTest, EveryPaintOnRenderBitmapIsTheContainersChange) {
  auto image = Animation(Frames(2));
  Attach(*image);
  int changes = 0;
  image->OnChange = [&](const TGIFImage*) { ++changes; };
  timing.SetFreeWaits(2);
  Surface surface;
  image->Draw(surface.canvas, {0, 0, 8, 8});
  ASSERT_TRUE(RunUntilWaits(3));
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(painted, (std::vector<TColor>{kFrameColors[0], kFrameColors[1], kFrameColors[0]}));
}

TEST_F(PainterTest, FramesThatDisposeToBackgroundOrPreviousAreComposedInBuffers) {
  const TColor backdrop = clAqua;
  const TColor red = kFrameColors[0], green = kFrameColors[1], blue = kFrameColors[2];
  const TGIFDrawOptions opaque = kDefaultRenderFlags & TGIFDrawOptions(~rfTransparent);
  struct Case {
    TGIFDrawOptions flags;
    std::vector<FrameSpec> frames;
    // After each frame: the pixels at (1, 1) and (6, 6).
    std::vector<std::pair<TColor, TColor>> after;
  } cases[] = {
      // Background: frame 0's area is cleared to the backdrop before frame 1 is drawn...
      {opaque, {{30, 2, {0, 0, 8, 8}}, {30, 1, {0, 0, 4, 4}}}, {{red, red}, {green, backdrop}}},
      // ...or, transparent, to what was under the animation when it started.
      {kDefaultRenderFlags, {{30, 2, {0, 0, 8, 8}}, {30, 1, {0, 0, 4, 4}}}, {{red, red}, {green, clWhite}}},
      // Previous, after a frame that stays: frame 1 is drawn straight onto the target and
      // frame 2 is composed on what frame 0 left.
      {opaque, {{30, 1, {0, 0, 8, 8}}, {30, 3, {0, 0, 4, 4}}, {30, 1, {4, 4, 8, 8}}},
       {{red, red}, {green, red}, {red, blue}}},
      // Previous, after a frame that cleared to background: composed on a scratch copy.
      {opaque, {{30, 2, {0, 0, 8, 8}}, {30, 3, {0, 0, 4, 4}}, {30, 1, {4, 4, 8, 8}}},
       {{red, red}, {green, backdrop}, {backdrop, blue}}},
  };
  for (const Case& c : cases) {
    painted.clear();
    std::vector<std::pair<TColor, TColor>> after;
    FakeTiming fresh;
    fresh.SetFreeWaits(int(c.frames.size()) - 1);
    auto image = Animation(c.frames);
    Attach(*image);
    image->PainterPort = fresh.Port(sync);
    image->BackdropColor = backdrop;
    image->SetRenderFlags(c.flags);
    image->OnAfterPaint = [&](const void*) {
      after.push_back({image->RenderBitmap()->Pixel(1, 1), image->RenderBitmap()->Pixel(6, 6)});
    };
    Surface surface;
    image->Draw(surface.canvas, {0, 0, 8, 8});
    ASSERT_NE(image->DrawPainter(), nullptr);
    EXPECT_NE(image->DrawPainter()->BackBuffer(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return fresh.Waits().size() >= c.frames.size(); }));
    EXPECT_EQ(after, c.after);
  }
}

TEST_F(PainterTest, WithTheProgramsSettingsThereAreNoBuffers) {
  auto image = Animation(Frames(2));
  Attach(*image);
  timing.SetFreeWaits(0);
  Surface surface;
  image->Draw(surface.canvas, {0, 0, 8, 8});
  ASSERT_NE(image->DrawPainter(), nullptr);
  EXPECT_EQ(image->DrawPainter()->BackBuffer(), nullptr);
  EXPECT_EQ(image->DrawPainter()->PreviousBuffer(), nullptr);
  EXPECT_EQ(image->DrawPainter()->BackgroundCopy(), nullptr);
}

TEST_F(PainterTest, AnErrorStopsThePainterAndIsToldAsAWarning) {
  auto image = Animation(Frames(3));
  Attach(*image);
  std::vector<std::string> warnings;
  image->WarningHandler = [&](const void*, int, const std::string& message) { warnings.push_back(message); };
  image->OnPaint = [&](const void* sender) {
    if (static_cast<const TGIFPainter*>(sender)->CurrentFrame() == 1) throw Exception("hook failed");
  };
  Surface surface;
  image->Draw(surface.canvas, {0, 0, 8, 8});
  ASSERT_TRUE(RunUntil([&] { return image->PainterCount() == 0; }));
  EXPECT_EQ(warnings, std::vector<std::string>{"hook failed"});
  EXPECT_EQ(ends, 1);
}

// Stopping ---------------------------------------------------------------------------------

TEST_F(PainterTest, ChangingTheImageStopsItsPainterAndDropsRenderBitmap) {
  const std::function<void(TGIFImage&)> changes[] = {
      [](TGIFImage& image) { image.AddFrame(std::make_unique<TGIFSubImage>(&image)); },
      [](TGIFImage& image) { image.SetRenderFlags(image.RenderFlags() | rfTile); },
      [](TGIFImage& image) { image.SetWidth(20); },
      [](TGIFImage& image) { image.Clear(); },
  };
  timing.SetFreeWaits(0);  // every painter stays in its first delay
  for (const auto& change : changes) {
    ends = 0;
    auto image = Animation(Frames(3));
    Attach(*image);
    Surface surface;
    image->Draw(surface.canvas, {0, 0, 8, 8});
    ASSERT_NE(image->DrawPainter(), nullptr);
    change(*image);
    EXPECT_EQ(image->DrawPainter(), nullptr);
    EXPECT_EQ(image->PainterCount(), 0);
    EXPECT_EQ(image->RenderBitmap(), nullptr);
    EXPECT_EQ(ends, 1);
  }
}

TEST_F(PainterTest, DestroyingTheImageWhileThePainterWaitsForTheUserInterfaceEndsIt) {
  // The painter blocks in a drawing step while the user-interface thread destroys the
  // image and waits for it: the wait runs the step, the painter stops and ends.
  std::mutex mutex;
  std::condition_variable queued;
  int calls = 0;
  sync.SetWakeHandler([&] {
    std::lock_guard lock(mutex);
    ++calls;
    queued.notify_all();
  });
  auto image = Animation(Frames(2));
  Attach(*image);
  Surface surface;
  image->Draw(surface.canvas, {0, 0, 8, 8});  // runs the start hook and frame 0
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(queued.wait_for(lock, std::chrono::seconds(20), [&] { return calls >= 4; }));
  }
  // The wake comes as the call is queued; the queue may take a moment longer to show it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!sync.HasPending() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(sync.HasPending());
  image.reset();
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(sync.HasPending());
  sync.SetWakeHandler({});
}

TEST_F(PainterTest, DestroyingTheImageWakesThePainterFromItsDelay) {
  // A real clock and event: the painter is in a delay of 65535 units (13 minutes).
  auto image = Animation(Frames(2, 65535));
  Attach(*image, false);
  Surface surface;
  image->Draw(surface.canvas, {0, 0, 8, 8});
  ASSERT_NE(image->DrawPainter(), nullptr);
  const auto start = std::chrono::steady_clock::now();
  image.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(shown, std::vector<int>{0});
  EXPECT_EQ(ends, 1);
}

TEST_F(PainterTest, ARealPainterAdvancesTheFramesOnTheUserInterfaceThread) {
  auto image = Animation(Frames(4, 1));  // 3 units: 36 ms a frame
  Attach(*image, false);
  const std::thread::id ui = std::this_thread::get_id();
  std::vector<std::thread::id> threads;
  image->OnPaint = [&](const void* sender) {
    threads.push_back(std::this_thread::get_id());
    shown.push_back(static_cast<const TGIFPainter*>(sender)->CurrentFrame());
  };
  Surface surface;
  image->Draw(surface.canvas, {0, 0, 8, 8});
  ASSERT_TRUE(RunUntil([&] { return painted.size() >= 6; }));
  image->StopDrawPainter();
  EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 6), (std::vector<int>{0, 1, 2, 3, 0, 1}));
  EXPECT_EQ(std::vector<TColor>(painted.begin(), painted.begin() + 5),
            (std::vector<TColor>{kFrameColors[0], kFrameColors[1], kFrameColors[2], kFrameColors[3], kFrameColors[0]}));
  for (std::thread::id id : threads) EXPECT_EQ(id, ui);
  EXPECT_EQ(image->DrawPainter(), nullptr);
  EXPECT_EQ(ends, 1);
}

// The painter renders each frame ahead of its paint on its own thread while the user-
// interface thread may ask the same frames for their renderings: each frame is rendered
// once and what either thread was given stays valid.
TEST_F(PainterTest, TheUserInterfaceMayRenderFramesWhileThePainterRendersAhead) {
  for (int cycle = 0; cycle < 20; ++cycle) {
    auto image = Animation(Frames(8, 1));
    Attach(*image, false);
    Surface surface;
    image->Draw(surface.canvas, {0, 0, 8, 8});
    for (int i = image->FrameList().Count() - 1; i >= 0; --i) {
      TGIFSubImage* frame = image->FrameList()[i];
      const Bitmap* rendered = frame->RenderBitmap();
      ASSERT_NE(rendered, nullptr);
      EXPECT_EQ(rendered->Pixel(0, 0), kFrameColors[std::size_t(i) % 4]);
      EXPECT_EQ(frame->RenderBitmap(), rendered);
    }
    image->StopDrawPainter();
  }
}

TEST_F(PainterTest, ManyImagesOpenedPlayedAndDestroyedLeaveNothingBehind) {
  for (int cycle = 0; cycle < 200; ++cycle) {
    FakeTiming fresh;
    fresh.SetFreeWaits(cycle % 3);
    auto image = Animation(Frames(3));
    image->PainterPort = fresh.Port(sync);
    Surface surface;
    image->Draw(surface.canvas, {0, 0, 8, 8});
    ASSERT_TRUE(RunUntil([&] { return fresh.Waits().size() > std::size_t(cycle % 3); }));
    if (cycle % 2) image->Clear();
  }
  EXPECT_FALSE(sync.HasPending());
}

// CopyStretched against the plain form: each target pixel from its nearest source pixel,
// inside the clip, where the mask over the source is clear.
TEST(CopyStretched, EqualsPixelByPixelWithClipAndMask) {
  std::mt19937 rng(11);
  auto random = [&](int w, int h, PixelFormat pf) {
    Bitmap b(w, h, pf);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, TColor(rng() & 0xFFFFFF));
    return b;
  };
  const Bitmap source = random(9, 6, PixelFormat::pf24bit);
  Bitmap mask(9, 6, PixelFormat::pf1bit);
  for (int y = 0; y < 6; ++y)
    for (int i = 0; i < 2; ++i) mask.ScanLine(y)[i] = std::uint8_t(rng());
  const TRect sourceRects[] = {{0, 0, 9, 6}, {2, 1, 7, 4}, {-2, -1, 11, 8}};
  const TRect targetRects[] = {{0, 0, 9, 6}, {1, 2, 13, 5}, {-3, -3, 20, 12}, {4, 4, 5, 5}};
  const TRect clip{2, 1, 10, 7};
  for (const TRect& sr : sourceRects)
    for (const TRect& tr : targetRects)
      for (int variant = 0; variant < 4; ++variant) {
        const TRect* c = variant & 1 ? &clip : nullptr;
        const Bitmap* m = variant & 2 ? &mask : nullptr;
        SCOPED_TRACE(testing::Message() << sr.Left << "," << sr.Top << " -> " << tr.Left << "," << tr.Top << "," << tr.Right
                                        << "," << tr.Bottom << " variant " << variant);
        Bitmap target = random(12, 8, PixelFormat::pf24bit);
        Bitmap expected(target);
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 12; ++x) {
            if (x < tr.Left || x >= tr.Right || y < tr.Top || y >= tr.Bottom) continue;
            if (c && (x < c->Left || x >= c->Right || y < c->Top || y >= c->Bottom)) continue;
            const std::int64_t sx = sr.Left + std::int64_t(x - tr.Left) * sr.Width() / tr.Width();
            const std::int64_t sy = sr.Top + std::int64_t(y - tr.Top) * sr.Height() / tr.Height();
            if (sx < 0 || sy < 0 || sx >= 9 || sy >= 6) continue;
            if (m && ((mask.ScanLine(int(sy))[sx >> 3] >> (7 - (sx & 7))) & 1)) continue;
            expected.SetPixel(x, y, source.Pixel(int(sx), int(sy)));
          }
        CopyStretched(source, sr, target, tr, c, m);
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 12; ++x) ASSERT_EQ(target.Pixel(x, y), expected.Pixel(x, y)) << x << "," << y;
      }
}

}  // namespace
}  // namespace qx
