// The preview's frames equal the builders' frames at the same weights; its worker makes the
// newest request, keeps the engine's messages off the screen and turns errors into reasons.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "RecordingHost.h"
#include "engine/CatmullRomUnit.h"
#include "platform/Bitmap.h"
#include "platform/Interaction.h"
#include "preview/PreviewFrame.h"
#include "preview/PreviewWorker.h"
#include "sequences/MorphUnit.h"
#include "sequences/SequenceTexts.h"

namespace qx {
namespace {

using test::RecordingHost;

constexpr int W = 24, H = 20;

// The seed shifts all three channels, so source and destination differ. Pixels are set in 24 bits
// and converted afterwards, so an 8-bit picture starts from the same colours as a 24-bit one.
std::shared_ptr<Picture> Pattern(int seed, PixelFormat pf = PixelFormat::pf24bit, int width = W) {
  auto b = std::make_unique<Bitmap>(width, H, PixelFormat::pf24bit);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < width; ++x)
      b->SetPixel(x, y, RGB(x * 10 + seed, y * 12 + seed, (x * y + seed * 7) & 0xFF));
  if (pf != PixelFormat::pf24bit) b->SetPixelFormat(pf);
  auto p = std::make_shared<Picture>();
  p->SetGraphic(std::move(b));
  return p;
}

// A width other than W gives a mesh that does not fit the pictures, and an n other than 4 one that
// does not match the other mesh. Both are used below to provoke messages and refusals.
TMalha Regular(int n = 4, int width = W) {
  TMalha m;
  IniciaMalha(m, n, width, H);
  return m;
}

// A request that can be made as it stands. One source node and two destination nodes are moved off
// the regular mesh, so that a warp has something to do. Only the source takes the pixel format.
PreviewInputs Inputs(PixelFormat pf = PixelFormat::pf24bit) {
  PreviewInputs in;
  in.source = Pattern(3, pf);
  in.destination = Pattern(90);
  in.MS = Regular();
  in.MD = Regular();
  in.MS.Pontos[1][1] = {5, 9};
  in.MD.Pontos[1][2] = {18, 4};
  in.MD.Pontos[2][1] = {9, 15};
  return in;
}

// Throwing makes a missing bitmap a failed test instead of a null dereference.
const Bitmap& Bits(const Picture& p) {
  const Bitmap* b = p.AsBitmap();
  if (!b) throw std::runtime_error("no bitmap");
  return *b;
}

// The pictures of the windows the builder opens in row `row`, in order.
std::vector<Picture> Row(const RecordingHost& host, int row) {
  std::vector<Picture> out;
  // The pictures are copied out, so the frames do not depend on the host's windows afterwards.
  for (const auto* w : host.Windows())
    if (w->place.row == row) out.push_back(w->picture);
  return out;
}

// Runs the real builder once for each case, then asks for each of its N frames singly at
// FrameWeight(i, N). The comparison is of whole bitmaps, with no tolerance.
TEST(PreviewFrameTest, EqualsEveryFrameOfTheBuildersAtTheirWeights) {
  struct Case {
    PreviewKind kind;
    int N;
    PixelFormat sourceFormat;
  };
  for (Case c : {Case{PreviewKind::Morph, 4, PixelFormat::pf24bit}, Case{PreviewKind::Morph, 7, PixelFormat::pf24bit},
                 Case{PreviewKind::Morph, 5, PixelFormat::pf8bit}, Case{PreviewKind::WarpSource, 4, PixelFormat::pf24bit},
                 Case{PreviewKind::WarpDestination, 5, PixelFormat::pf24bit},
                 Case{PreviewKind::Cross, 4, PixelFormat::pf24bit}, Case{PreviewKind::Cross, 6, PixelFormat::pf8bit}}) {
    const PreviewInputs in = Inputs(c.sourceFormat);
    // The builders work on pictures of their own.
    Picture source(*in.source), destination(*in.destination);
    RecordingHost host;
    std::vector<Picture> frames;
    switch (c.kind) {
      case PreviewKind::Morph:
        morphSequence(host, source, destination, in.MS, in.MD, c.N);
        frames = Row(host, 1);
        break;
      case PreviewKind::WarpSource:
      case PreviewKind::WarpDestination:
        warpSequence(host, source, destination, in.MS, in.MD, c.N);
        // One run of warpSequence gives both warps: the source's frames are in row 1, the
        // destination's in row 2.
        frames = Row(host, c.kind == PreviewKind::WarpSource ? 1 : 2);
        break;
      case PreviewKind::Cross:
        crossSequence(host, source, destination, c.N);
        frames = Row(host, 1);
        break;
    }
    // Stops here on a wrong count, since the loop below indexes frames up to N - 1.
    ASSERT_EQ(int(frames.size()), c.N);
    for (int i = 0; i < c.N; ++i) {
      Picture out;
      PreviewFrame(c.kind, in, FrameWeight(i, c.N), out);
      EXPECT_TRUE(Bits(out) == Bits(frames[std::size_t(i)])) << int(c.kind) << " N=" << c.N << " i=" << i;
    }
  }
}

// With a project segment's curves, the Morph preview is the curved Morph's frame at the
// frame's weight: the chain builder's, through the segment's weights.
TEST(PreviewFrameTest, FollowsTheCurvesOfTheProjectSegment) {
  struct Case {
    TimingCurve warp, dissolve;
    int N;
  };
  for (Case c : {Case{TimingCurve::Ease, TimingCurve::Linear, 5}, Case{TimingCurve::Linear, TimingCurve::EaseIn, 6},
                 Case{TimingCurve::EaseOut, TimingCurve::Ease, 5}}) {
    PreviewInputs in = Inputs();
    in.warp = c.warp;
    in.dissolve = c.dissolve;
    Picture source(*in.source), destination(*in.destination);
    RecordingHost host;
    MorphSegment segment;
    segment.frames = c.N;
    // The builder asks for its weights frame by frame, so the curves reach it only through this
    // function. The preview gets the same curves through in.warp and in.dissolve.
    segment.weights = [&](int i, int n) { return SegmentWeights(c.warp, c.dissolve, i, n); };
    morphChain(host, {{&source, in.MS, 0}, {&destination, in.MD, 0}}, {segment});
    const std::vector<Picture> frames = Row(host, 1);
    ASSERT_EQ(int(frames.size()), c.N);
    // The same pictures and meshes without curves, to tell whether the curves had an effect.
    PreviewInputs linear = in;
    linear.warp = linear.dissolve = TimingCurve::Linear;
    for (int i = 0; i < c.N; ++i) {
      Picture out, plain;
      PreviewFrame(PreviewKind::Morph, in, FrameWeight(i, c.N), out);
      EXPECT_TRUE(Bits(out) == Bits(frames[std::size_t(i)])) << CurveName(c.warp) << " " << CurveName(c.dissolve) << " i=" << i;
      // The curves move an in-between frame off the linear one where they move its weights
      // (not the keys, nor the middle of an ease).
      PreviewFrame(PreviewKind::Morph, linear, FrameWeight(i, c.N), plain);
      const FrameWeights w = FrameWeight(i, c.N);
      const MorphWeights curved = CurvedMorphWeights(c.warp, c.dissolve, w);
      const bool moved = curved.warp.t != w.t || curved.dissolve.t != w.t;
      // Works both ways: where the curves leave the weights alone the two frames must be
      // identical, and where they move either weight the frames must differ.
      EXPECT_EQ(Bits(out) == Bits(plain), !moved) << i;
      // Frame 1 is a quarter of the way for N = 5 and a fifth for N = 6, away from the keys and
      // the middle. Requiring a move there keeps the comparison above from passing on equal frames
      // alone.
      if (i == 1) {
        EXPECT_TRUE(moved);
      }
    }
  }
}

TEST(PreviewFrameTest, SliderPercentIsTheWeightOfEveryFrameItLandsOn) {
  for (int N : {2, 3, 5, 6, 11, 21, 26, 51, 101}) {
    for (int i = 0; i < N; ++i) {
      // Frame i lies at 100 * i / (N - 1) percent, so N = 5 gives 0, 25, 50, 75 and 100. A frame
      // between whole percents, such as 33.3 for N = 4, has no slider position and would be passed
      // over.
      if (100 * i % (N - 1) != 0) continue;
      const FrameWeights a = PreviewWeight(100 * i / (N - 1)), b = FrameWeight(i, N);
      // Exact float equality on purpose: the frames are compared bit for bit elsewhere, so the
      // weights may not differ even by rounding.
      EXPECT_EQ(a.t, b.t) << N << " " << i;
      EXPECT_EQ(a.u, b.u) << N << " " << i;
    }
  }
  EXPECT_EQ(PreviewWeight(0).t, 0.0f);
  EXPECT_EQ(PreviewWeight(100).t, 1.0f);
}

TEST(PreviewFrameTest, RefusesWhatNoSequenceCouldMake) {
  struct Case {
    const char* what;
    PreviewKind kind;
    // Changes one thing in inputs that are otherwise good, so the refusal can only come from that
    // change. The lambdas capture nothing and so convert to a plain function pointer.
    void (*spoil)(PreviewInputs&);
    const char* reason;  // null: a frame is made
  };
  const Case cases[] = {
      {"no source", PreviewKind::Morph, [](PreviewInputs& in) { in.source.reset(); }, kPreviewNeedsPictures},
      {"no destination", PreviewKind::Cross, [](PreviewInputs& in) { in.destination.reset(); }, kPreviewNeedsPictures},
      {"empty source", PreviewKind::WarpSource, [](PreviewInputs& in) { in.source = std::make_shared<Picture>(); },
       kPreviewNeedsPictures},
      {"sizes differ", PreviewKind::Cross, [](PreviewInputs& in) { in.destination = Pattern(1, PixelFormat::pf24bit, W + 1); },
       msg::DifferentPictureSizes},
      {"meshes differ, morph", PreviewKind::Morph, [](PreviewInputs& in) { in.MD = Regular(5); }, msg::DifferentMeshSizes},
      {"meshes differ, warp", PreviewKind::WarpDestination, [](PreviewInputs& in) { in.MS = Regular(6); },
       msg::DifferentMeshSizes},
      {"meshes differ, cross uses none", PreviewKind::Cross, [](PreviewInputs& in) { in.MD = Regular(5); }, nullptr},
  };
  for (const Case& c : cases) {
    PreviewInputs in = Inputs();
    c.spoil(in);
    Picture out;
    if (c.reason) {
      try {
        PreviewFrame(c.kind, in, PreviewWeight(50), out);
        ADD_FAILURE() << c.what << ": no error";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), c.reason) << c.what;
      }
      // A refusal must leave out as it was, without a half-made frame.
      EXPECT_TRUE(out.Empty()) << c.what;
    } else {
      EXPECT_NO_THROW(PreviewFrame(c.kind, in, PreviewWeight(50), out)) << c.what;
      EXPECT_FALSE(out.Empty()) << c.what;
    }
  }
}

// Collects what the worker delivers, for a test to wait on.
struct Inbox {
  // Guards results, which the worker's thread fills while the test's thread waits and reads.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<PreviewResult> results;

  PreviewWorker::Deliver Deliver() {
    // The function keeps a pointer to this Inbox, so the Inbox has to outlive the worker. The
    // tests declare it first, and it is therefore destroyed last.
    return [this](PreviewResult r) {
      std::lock_guard lock(mutex);
      results.push_back(std::move(r));
      arrived.notify_all();
    };
  }
  // Waits (without a time limit of its own: ctest's applies) until serial has come.
  void WaitFor(std::uint64_t serial) {
    std::unique_lock lock(mutex);
    // Compares serials instead of counting results, because a request that was replaced never
    // delivers. Waiting for 4 ends when 4 comes, though 2 and 3 are missing.
    arrived.wait(lock, [&] { return !results.empty() && results.back().serial >= serial; });
  }
};

// A make that waits at a gate before its first request, and records the weights it made.
struct GatedMake {
  // Guards all the fields below. Both waits share one condition variable, so each checks its own
  // flag.
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, open = false;
  std::vector<float> made;

  PreviewWorker::Make Make() {
    return [this](const PreviewRequest& r, Picture& out) {
      std::unique_lock lock(mutex);
      // Set before the wait, so WaitEntered returns once the worker has taken a request in hand.
      // The wait releases the mutex, which lets Open in, and as open stays true later requests
      // pass straight through.
      entered = true;
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      made.push_back(r.weights.t);
      out.SetGraphic(std::make_unique<Bitmap>(1, 1));
    };
  }
  void WaitEntered() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered; });
  }
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// The inputs stay empty, which is enough for a make that looks only at the weights.
PreviewRequest At(int percent) {
  PreviewRequest r;
  r.weights = PreviewWeight(percent);
  return r;
}

TEST(PreviewWorkerTest, ARequestWaitingIsReplacedByANewerOne) {
  Inbox inbox;
  GatedMake gate;
  PreviewWorker worker(inbox.Deliver(), gate.Make());
  EXPECT_EQ(worker.Request(At(10)), 1u);
  // Without this wait the request for 20 could replace the one for 10 before the worker took it,
  // and only one result would come.
  gate.WaitEntered();
  EXPECT_EQ(worker.Request(At(20)), 2u);
  EXPECT_EQ(worker.Request(At(30)), 3u);
  EXPECT_EQ(worker.Request(At(40)), 4u);
  gate.Open();
  // While request 1 is held, 3 replaces 2 and 4 replaces 3, so just 1 and 4 are made.
  inbox.WaitFor(4);
  std::lock_guard lock(inbox.mutex);
  ASSERT_EQ(inbox.results.size(), 2u);
  EXPECT_EQ(inbox.results[0].serial, 1u);
  EXPECT_EQ(inbox.results[1].serial, 4u);
  EXPECT_TRUE(inbox.results[1].made);
  EXPECT_EQ(gate.made, (std::vector<float>{PreviewWeight(10).t, PreviewWeight(40).t}));
}

TEST(PreviewWorkerTest, AnErrorBecomesTheReasonAndMessagesStayOffTheScreen) {
  ScriptedInteraction screen;
  Inbox inbox;
  PreviewWorker worker(inbox.Deliver(), [](const PreviewRequest& r, Picture& out) {
    Ui().ShowMessage("said once");
    if (r.weights.t > 0.5f) throw Exception("no frame here");
    out.SetGraphic(std::make_unique<Bitmap>(2, 2));
  });
  worker.Request(At(20));
  // Waiting before the next request keeps that one from replacing this one.
  inbox.WaitFor(1);
  worker.Request(At(80));
  inbox.WaitFor(2);
  std::lock_guard lock(inbox.mutex);
  ASSERT_EQ(inbox.results.size(), 2u);
  EXPECT_TRUE(inbox.results[0].made);
  EXPECT_EQ(inbox.results[0].frame.Width(), 2);
  EXPECT_FALSE(inbox.results[1].made);
  EXPECT_EQ(inbox.results[1].problem, "no frame here");
  EXPECT_TRUE(inbox.results[1].frame.Empty());
  // The message comes before the throw, so the failed request must carry it too.
  for (const PreviewResult& r : inbox.results) EXPECT_EQ(r.said, (std::vector<std::string>{"said once"}));
  EXPECT_TRUE(screen.messages.empty());
  EXPECT_TRUE(screen.errors.empty());
}

TEST(PreviewWorkerTest, TheSplineMessageOfAForeignMeshIsCollectedWithTheFrame) {
  ScriptedInteraction screen;
  Inbox inbox;
  // No make is given here, so the worker's own one runs on real inputs.
  PreviewWorker worker(inbox.Deliver());
  PreviewRequest r = At(50);
  r.inputs = Inputs();
  r.inputs.MS = Regular(4, W - 6);  // made for a narrower picture
  worker.Request(std::move(r));
  inbox.WaitFor(1);
  std::lock_guard lock(inbox.mutex);
  ASSERT_EQ(inbox.results.size(), 1u);
  EXPECT_TRUE(inbox.results[0].made);
  ASSERT_FALSE(inbox.results[0].said.empty());
  EXPECT_EQ(inbox.results[0].said.front(), kCatmullRomOutOfRange);
  EXPECT_TRUE(screen.messages.empty());
}

TEST(PreviewWorkerTest, EndingWaitsForTheFrameUnderWayAndDeliversIt) {
  Inbox inbox;
  GatedMake gate;
  // Declared outside the block so that it can be joined after the worker has ended.
  std::thread opener;
  {
    PreviewWorker worker(inbox.Deliver(), gate.Make());
    worker.Request(At(10));
    gate.WaitEntered();
    worker.Request(At(90));
    // Most likely opened while the worker is already being ended.
    opener = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.Open();
    });
  }
  opener.join();
  // Whether the request for 90 is still made depends on timing, so made holds one or two weights.
  // What is fixed is that the first is made and that each one made is delivered. No lock is
  // needed, as both threads have ended.
  ASSERT_FALSE(gate.made.empty());
  EXPECT_EQ(gate.made.front(), PreviewWeight(10).t);
  ASSERT_EQ(inbox.results.size(), gate.made.size());
  EXPECT_EQ(inbox.results[0].serial, 1u);
}

TEST(PreviewWorkerTest, OnlyANewerResultIsShown) {
  NewestShown shown;
  struct Step {
    std::uint64_t serial;
    bool accepted;
  };
  // After 3 is shown, 2 is refused as older and a second 3 as a repeat, while 4 passes. A refused
  // serial leaves the shown one unchanged.
  for (Step s : {Step{1, true}, Step{3, true}, Step{2, false}, Step{3, false}, Step{4, true}}) {
    EXPECT_EQ(shown.Accept(s.serial), s.accepted) << s.serial;
  }
  EXPECT_EQ(shown.Shown(), 4u);
}

}  // namespace
}  // namespace qx
