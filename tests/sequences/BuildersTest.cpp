// The three builders seen through a recording host.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "engine/CrossDissolveUnit.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "RecordingHost.h"
#include "platform/ConcurrentSteps.h"
#include "sequences/MorphUnit.h"

namespace qx {
namespace {

using test::HostEvent;
using test::RecordingHost;

// Feeds small generated pictures and meshes to the morph, warp and cross-dissolve builders, then
// compares what the host logged with expected windows, captions, gauge values, event order and GIF
// frames. The helpers make the inputs, and the host keeps copies of the pictures shown, so tests
// can compare them after the builder returns. Later tests swap in hosts that make steps on other
// threads or let pictures go, and require the same log as a plain host. The last ones stop a
// builder midway and check what was already logged.
constexpr int W = 24, H = 20;

// A picture with a distinct colour at every pixel.
Picture Pattern(int seed, PixelFormat pf = PixelFormat::pf24bit) {
  // The pixels are written in 24 bits and converted at the end, so a pf8bit pattern comes from
  // converting a finished full-colour image, not from setting pixels in an 8-bit one.
  auto b = std::make_unique<Bitmap>(W, H, PixelFormat::pf24bit);
  // With seed 1, red runs from 1 to 231 across and green from 1 to 229 down, so a pixel that lands
  // in the wrong place changes colour. Blue mixes both coordinates and is masked because x * y
  // alone reaches 437.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b->SetPixel(x, y, RGB(x * 10 + seed, y * 12 + seed, (x * y + seed * 7) & 0xFF));
  if (pf != PixelFormat::pf24bit) b->SetPixelFormat(pf);
  Picture p;
  p.SetGraphic(std::move(b));
  return p;
}

Picture Flat(TColor c, PixelFormat pf = PixelFormat::pf24bit) {
  auto b = std::make_unique<Bitmap>(W, H, pf);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b->SetPixel(x, y, c);
  Picture p;
  p.SetGraphic(std::move(b));
  return p;
}

// The default of 4 matches the mesh Moved returns, which the builders need in a source and
// destination pair. The error test passes 9 to get a pair they refuse.
TMalha Regular(int n = 4) {
  TMalha m;
  IniciaMalha(m, n, W, H);
  return m;
}

// The regular mesh with one inner node moved.
TMalha Moved(int dx, int dy) {
  TMalha m = Regular();
  m.Pontos[1][1].X += dx;
  m.Pontos[1][1].Y += dy;
  return m;
}

// Returns a reference to the bitmap the picture holds, not a copy, so the picture must outlive it.
// A picture without a bitmap throws std::runtime_error, which the tests' handlers for Exception
// are not meant to catch.
const Bitmap& BitmapOf(const Picture& p) {
  const Bitmap* b = p.AsBitmap();
  if (!b) throw std::runtime_error("not a bitmap");
  return *b;
}

// Pixels equal outside the last column and row (which the warp leaves to the implementer).
::testing::AssertionResult EqualInside(const Picture& a, const Picture& b) {
  const Bitmap &x = BitmapOf(a), &y = BitmapOf(b);
  // The loop below takes its bounds from x alone, so sizes must match before y is read.
  if (x.Width() != y.Width() || x.Height() != y.Height()) return ::testing::AssertionFailure() << "sizes differ";
  for (int r = 0; r + 1 < x.Height(); ++r)
    for (int c = 0; c + 1 < x.Width(); ++c)
      if (x.Pixel(c, r) != y.Pixel(c, r))
        return ::testing::AssertionFailure() << "pixel " << c << "," << r << ": " << std::hex << x.Pixel(c, r)
                                             << " vs " << y.Pixel(c, r);
  return ::testing::AssertionSuccess();
}

// A graphic without pixel access, as an icon or a metafile is.
class NotABitmap : public TGraphic {
 public:
  // The size equals that of the patterns, so a builder that refuses this graphic does so for its
  // missing bitmap and not for its dimensions.
  int Width() const override { return W; }
  int Height() const override { return H; }
  void Draw(Canvas&, const TRect&) const override {}
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<NotABitmap>(); }
  void SaveToStream(Stream&) const override {}
  void LoadFromStream(Stream&) override {}
};

// This picture does hold a graphic, just not a bitmap, unlike the default-constructed Picture used
// further down, which holds none.
Picture NoPixels() {
  Picture p;
  p.SetGraphic(std::make_unique<NotABitmap>());
  return p;
}

// Numbers start at 1 while window indices start at 0: Captions("Morph", 4) gives "Morph (1/4)" to
// "Morph (4/4)", and window i has entry i.
std::vector<std::string> Captions(const char* prefix, int N) {
  std::vector<std::string> out;
  for (int i = 1; i <= N; ++i) out.push_back(std::string(prefix) + " (" + std::to_string(i) + "/" + std::to_string(N) + ")");
  return out;
}

TEST(MorphSequence, FourFramesWindowsGaugeAndAnimation) {
  Picture src = Pattern(1), dst = Pattern(90);
  RecordingHost host;
  morphSequence(host, src, dst, Regular(), Moved(3, 2), 4);

  // Each frame: its window, the gauge, a repaint; the animation window last.
  EXPECT_EQ(host.Trace(), "RGPRGPRGPRGPA");
  EXPECT_EQ(host.Captions(), Captions("Morph", 4));
  EXPECT_EQ(host.Gauges(), (std::vector<int>{25, 50, 75, 100}));
  auto windows = host.Windows();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(windows[i]->place, (WindowPlace{1, i}));
    EXPECT_EQ(windows[i]->picture.Width(), W);
    EXPECT_EQ(windows[i]->picture.Height(), H);
  }
  // The end frames are compared over the whole bitmap, last row and column included, because they
  // show the pictures themselves and have not been through a warp.
  EXPECT_TRUE(BitmapOf(windows[0]->picture) == BitmapOf(src));
  EXPECT_TRUE(BitmapOf(windows[3]->picture) == BitmapOf(dst));
  EXPECT_FALSE(BitmapOf(windows[1]->picture) == BitmapOf(src));

  const HostEvent& anim = host.events.back();
  EXPECT_EQ(anim.caption, "Animação");
  EXPECT_EQ(anim.place, (WindowPlace{0, 2}));
  EXPECT_EQ(anim.width, W);
  EXPECT_EQ(anim.height, H);

  ASSERT_TRUE(host.animation);
  TGIFImage& a = *host.animation;
  ASSERT_EQ(a.Images().Count(), 4);
  for (int k = 0; k < 4; ++k) {
    TGIFSubImage* frame = a.Images()[k];
    const TGIFExtensionList& ext = frame->ExtensionList();
    // Frame 0 carries the loop extension ahead of its graphic control extension. Later frames have
    // only the control, so the control is the last entry in both cases.
    ASSERT_EQ(ext.Count(), k == 0 ? 2 : 1) << "frame " << k;
    if (k == 0) {
      auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(ext[0]);
      ASSERT_NE(loop, nullptr);
      // In the Netscape loop extension a count of 0 means repeat without end.
      EXPECT_EQ(loop->LoopCount, 0);
    }
    auto* control = dynamic_cast<TGIFGraphicControlExtension*>(ext[ext.Count() - 1]);
    ASSERT_NE(control, nullptr) << "frame " << k;
    EXPECT_EQ(control->DelayTime(), 30);
    EXPECT_EQ(frame->ControlBlock(), control);
    EXPECT_EQ(frame->Width(), W);
    EXPECT_EQ(frame->Height(), H);
  }

  // The first and last frames are made from the pictures themselves; the middle ones from
  // the windows' frames.
  for (int k : {0, 1, 2, 3}) {
    // A fresh image per frame means the expected pixels and palette come from that one picture,
    // with nothing carried over from its neighbours.
    TGIFImage expected;
    expected.AddFrame(*windows[k]->picture.Graphic());
    TGIFSubImage* want = expected.Images()[0];
    TGIFSubImage* got = a.Images()[k];
    // std::equal takes its length from got only, so a shorter want would be read past its end
    // without this check.
    ASSERT_EQ(got->PixelCount(), want->PixelCount());
    EXPECT_TRUE(std::equal(got->Pixels(), got->Pixels() + got->PixelCount(), want->Pixels())) << "frame " << k;
    EXPECT_TRUE(got->LocalColors() == want->LocalColors()) << "frame " << k;
  }
}

TEST(MorphSequence, AHostThatDeclinesTheAnimationGetsTheSameWindowsAndNoAnimation) {
  Picture src = Pattern(1), dst = Pattern(90);
  RecordingHost keeping, declining;
  declining.wantsAnimation = false;
  morphSequence(keeping, src, dst, Regular(), Moved(3, 2), 5);
  morphSequence(declining, src, dst, Regular(), Moved(3, 2), 5);

  // Five window, gauge and repaint groups with no closing A: declining drops just the animation
  // event.
  EXPECT_EQ(declining.Trace(), "RGPRGPRGPRGPRGP");
  EXPECT_FALSE(declining.animation);
  const auto want = keeping.Windows(), got = declining.Windows();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k]->caption, want[k]->caption);
    EXPECT_TRUE(BitmapOf(got[k]->picture) == BitmapOf(want[k]->picture)) << "frame " << k;
  }
}

TEST(MorphSequence, EightFramesGauge) {
  Picture src = Pattern(1), dst = Pattern(50);
  RecordingHost host;
  morphSequence(host, src, dst, Regular(), Regular(), 8);
  // Steps are 12.5 apart and halves go to the even number: 12.5 gives 12, 37.5 gives 38, 62.5
  // gives 62 and 87.5 gives 88.
  EXPECT_EQ(host.Gauges(), (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
  EXPECT_EQ(host.Captions(), Captions("Morph", 8));
  EXPECT_EQ(host.animation->Images().Count(), 8);
}

TEST(MorphSequence, EqualMeshesGiveThePlainDissolve) {
  Picture src = Pattern(3), dst = Pattern(120);
  // With the same mesh at both ends, each interpolated mesh equals it too, so the warps move
  // nothing and only the dissolve is left. An irregular mesh shows that this does not depend on an
  // even grid.
  const TMalha mesh = Moved(2, -1);
  RecordingHost host;
  morphSequence(host, src, dst, mesh, mesh, 5);
  auto windows = host.Windows();
  ASSERT_EQ(windows.size(), 5u);
  for (int i = 1; i <= 3; ++i) {
    Picture expected;
    // u falls from 1 at the first frame to 0 at the last, so frames 1, 2 and 3 of 5 use 0.75, 0.5
    // and 0.25.
    crossDissolve(src, dst, expected, FrameWeight(i, 5).u);
    EXPECT_TRUE(EqualInside(windows[i]->picture, expected)) << "frame " << i;
  }
}

TEST(MorphSequence, FramesKeepThePictureFormat) {
  Picture src = Pattern(3, PixelFormat::pf8bit), dst = Pattern(120, PixelFormat::pf8bit);
  RecordingHost host;
  morphSequence(host, src, dst, Regular(), Moved(1, 1), 4);
  // The in-between frames must stay 8-bit here, whereas crossSequence makes its own in 24 bits
  // whatever the inputs are.
  for (const auto* w : host.Windows()) EXPECT_EQ(BitmapOf(w->picture).GetPixelFormat(), PixelFormat::pf8bit);
}

TEST(MorphSequence, TwoFramesAreJustThePictures) {
  Picture src = Pattern(3), dst = Pattern(120);
  RecordingHost host;
  // With N = 2 both frames are end frames, so nothing is warped or dissolved, yet the gauge and
  // the animation still cover both.
  morphSequence(host, src, dst, Regular(), Moved(1, 1), 2);
  EXPECT_EQ(host.Captions(), Captions("Morph", 2));
  EXPECT_EQ(host.Gauges(), (std::vector<int>{50, 100}));
  EXPECT_EQ(host.animation->Images().Count(), 2);
}

TEST(WarpSequence, FourFramesInTwoRows) {
  Picture src = Pattern(5), dst = Pattern(77);
  const TMalha MS = Regular(), MD = Moved(4, 3);
  RecordingHost host;
  warpSequence(host, src, dst, MS, MD, 4);

  // Each step opens two windows but moves the gauge once, between them: source window, gauge,
  // repaint, destination window, repaint.
  EXPECT_EQ(host.Trace(), "RGPRP" "RGPRP" "RGPRP" "RGPRP");
  EXPECT_EQ(host.Gauges(), (std::vector<int>{25, 50, 75, 100}));
  auto windows = host.Windows();
  ASSERT_EQ(windows.size(), 8u);
  auto fonte = Captions("Somente Warp; Imagem Fonte", 4), destino = Captions("Somente Warp; Imagem Destino", 4);
  for (int i = 0; i < 4; ++i) {
    // Windows alternate, so step i owns window 2 * i for the source and 2 * i + 1 for the
    // destination. Step 3, for example, owns windows 6 and 7.
    EXPECT_EQ(windows[2 * i]->caption, fonte[i]);
    EXPECT_EQ(windows[2 * i]->place, (WindowPlace{1, i}));
    EXPECT_EQ(windows[2 * i + 1]->caption, destino[i]);
    EXPECT_EQ(windows[2 * i + 1]->place, (WindowPlace{2, i}));
  }
  // The host is willing to take an animation by default, so its absence shows that the warp
  // builder offers none.
  EXPECT_FALSE(host.animation);

  // First frame: the source under an identity warp; last frame: the destination likewise.
  EXPECT_TRUE(EqualInside(windows[0]->picture, src));
  // At step 0 the destination is bent fully onto the source mesh, so it must differ from dst.
  // Window 6 is the mirror case, with the source bent fully onto the destination mesh.
  EXPECT_FALSE(EqualInside(windows[1]->picture, dst));
  EXPECT_TRUE(EqualInside(windows[7]->picture, dst));
  EXPECT_FALSE(EqualInside(windows[6]->picture, src));
}

TEST(CrossSequence, MiddleFrameHalvesGoToEven) {
  Picture src = Flat(RGB(100, 101, 7)), dst = Flat(RGB(101, 102, 7));
  RecordingHost host;
  crossSequence(host, src, dst, 5);
  EXPECT_EQ(host.Trace(), "RGPRGPRGPRGPRGP");
  EXPECT_EQ(host.Captions(), Captions("Somente Cross-Dissolve", 5));
  EXPECT_EQ(host.Gauges(), (std::vector<int>{20, 40, 60, 80, 100}));
  auto windows = host.Windows();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(windows[i]->place, (WindowPlace{1, i}));
  const Bitmap& middle = BitmapOf(windows[2]->picture);
  EXPECT_EQ(middle.Pixel(0, 0), RGB(100, 102, 7));    // 100.5 -> 100, 101.5 -> 102
  // No warp takes part in a cross-dissolve, so the last column and row must be exact as well.
  EXPECT_EQ(middle.Pixel(W - 1, H - 1), RGB(100, 102, 7));
  EXPECT_TRUE(BitmapOf(windows[0]->picture) == BitmapOf(src));
  EXPECT_TRUE(BitmapOf(windows[4]->picture) == BitmapOf(dst));
}

TEST(CrossSequence, InBetweenFramesAreNewDefaultBitmaps) {
  Picture src = Pattern(3, PixelFormat::pf8bit), dst = Pattern(120, PixelFormat::pf8bit);
  RecordingHost host;
  crossSequence(host, src, dst, 4);
  auto windows = host.Windows();
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(BitmapOf(windows[0]->picture).GetPixelFormat(), PixelFormat::pf8bit);
  EXPECT_EQ(BitmapOf(windows[1]->picture).GetPixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(BitmapOf(windows[2]->picture).GetPixelFormat(), PixelFormat::pf24bit);
  // Each window keeps the frame it was given, though the work picture is reused.
  EXPECT_FALSE(BitmapOf(windows[1]->picture) == BitmapOf(windows[2]->picture));
}

TEST(CrossSequence, EqualPicturesGiveTheSameFrameThroughout) {
  Picture src = Pattern(9);
  Picture same = src;
  RecordingHost host;
  // Six frames give weights such as 0.2 and 0.8, whose floats add up to slightly more than 1.
  // Rounding to whole colour values must remove that excess, or the in-between frames would drift
  // from the source.
  crossSequence(host, src, same, 6);
  for (const auto* w : host.Windows()) EXPECT_TRUE(BitmapOf(w->picture) == BitmapOf(src)) << w->caption;
}

// The steps of a sequence are independent once the first is made: a host may make them
// ahead of their use, on other threads, with the outcome of the plain order.
class ThreadedHost : public RecordingHost {
 public:
  int steps = 0;
  void RunSteps(int count, const std::function<void(int)>& make,
                const std::function<void(int)>& use) override {
    // The total grows over successive calls, which lets a test tell whether a builder handed its
    // steps to RunSteps at all. Zero means it kept to its own plain loop.
    steps += count;
    RunStepsConcurrently(count, 3, 4, make, use);
  }
};

TEST(Builders, StepsMadeAheadOnWorkerThreadsGiveTheSameWindows) {
  Picture src = Pattern(5), dst = Pattern(77);
  const TMalha MS = Regular(), MD = Moved(4, 3);
  RecordingHost plain;
  ThreadedHost threaded;
  // The three builders run one after another into the same host, so each log holds 9 + 10 + 6 = 25
  // windows. The order of calls must be the same for both hosts.
  morphSequence(plain, src, dst, MS, MD, 9);
  warpSequence(plain, src, dst, MS, MD, 5);
  crossSequence(plain, src, dst, 6);
  morphSequence(threaded, src, dst, MS, MD, 9);
  warpSequence(threaded, src, dst, MS, MD, 5);
  crossSequence(threaded, src, dst, 6);
  // Every window of the morph and the cross (their first and last steps make nothing),
  // every warp frame.
  EXPECT_EQ(threaded.steps, 9 + 5 + 6);
  EXPECT_EQ(plain.Trace(), threaded.Trace());
  EXPECT_EQ(plain.Captions(), threaded.Captions());
  EXPECT_EQ(plain.Gauges(), threaded.Gauges());
  auto a = plain.Windows(), b = threaded.Windows();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k)
    EXPECT_TRUE(BitmapOf(a[k]->picture) == BitmapOf(b[k]->picture)) << a[k]->caption;
  ASSERT_TRUE(plain.animation && threaded.animation);
  MemoryStream x, y;
  // Comparing the saved bytes covers frame order, palettes, pixels and extensions in one go. Only
  // the morph hands over an animation, so it is the one stored here.
  plain.animation->SaveToStream(x);
  threaded.animation->SaveToStream(y);
  EXPECT_EQ(x.Data(), y.Data());
}

// A host told of each picture as it is made, on the thread that made it, may take what it
// needs there and let the in-between frames go: its windows then receive empty pictures,
// the source and destination as they are.
class LettingGoHost : public ThreadedHost {
 public:
  // Guards made, since ResultMade may run on several worker threads at once.
  std::mutex mutex;
  std::map<int, std::shared_ptr<Bitmap>> made;  // copies, by window number
  bool ResultMade(const Picture& picture, int number) override {
    // The pixels are copied before the lock is taken, so threads wait for each other only during
    // the insertion.
    auto copy = std::make_shared<Bitmap>(BitmapOf(picture));
    std::lock_guard<std::mutex> lock(mutex);
    // emplace reports false in second when the number is already there, so this fails if a
    // window's picture is announced twice.
    EXPECT_TRUE(made.emplace(number, std::move(copy)).second) << number;
    return false;
  }
};

TEST(Builders, ResultMadeTellsEachPictureOnceBeforeItsWindow) {
  Picture src = Pattern(5), dst = Pattern(77);
  const TMalha MS = Regular(), MD = Moved(4, 3);
  enum Which { Morph, Warp, Cross };
  struct Case {
    const char* name;
    Which builder;
    int windows;
    // An index of -1 matches no window, which states that the warp keeps none of its pictures:
    // even its end frames are warped copies.
    int keptFirst, keptLast;  // windows that keep their pictures: the source's and the destination's
  } cases[] = {{"morph", Morph, 6, 0, 5}, {"warp", Warp, 8, -1, -1}, {"cross", Cross, 6, 0, 5}};
  for (const Case& c : cases) {
    RecordingHost plain;
    plain.wantsAnimation = false;
    LettingGoHost letting;
    letting.wantsAnimation = false;
    // The casts give both list entries one pointer type, which the braced list needs for its
    // element type to be deduced.
    for (RecordingHost* host : {static_cast<RecordingHost*>(&plain), static_cast<RecordingHost*>(&letting)}) {
      switch (c.builder) {
        case Morph: morphSequence(*host, src, dst, MS, MD, 6); break;
        case Warp: warpSequence(*host, src, dst, MS, MD, 4); break;
        case Cross: crossSequence(*host, src, dst, 6); break;
      }
    }
    EXPECT_EQ(plain.Captions(), letting.Captions()) << c.name;
    EXPECT_EQ(plain.Gauges(), letting.Gauges()) << c.name;
    EXPECT_EQ(plain.Trace(), letting.Trace()) << c.name;
    const auto a = plain.Windows(), b = letting.Windows();
    ASSERT_EQ(int(a.size()), c.windows) << c.name;
    ASSERT_EQ(int(b.size()), c.windows) << c.name;
    ASSERT_EQ(int(letting.made.size()), c.windows) << c.name;
    for (int k = 0; k < c.windows; ++k) {
      // operator[] on the map would insert a null pointer for a missing number and the next line
      // would dereference it, so presence is asserted first.
      ASSERT_TRUE(letting.made.count(k)) << c.name << " " << k;
      // The announced copy is compared with the plain host's window because the letting host's own
      // window may be empty.
      EXPECT_TRUE(*letting.made[k] == BitmapOf(a[std::size_t(k)]->picture)) << c.name << " " << k;
      const bool kept = k == c.keptFirst || k == c.keptLast;
      EXPECT_EQ(b[std::size_t(k)]->picture.Empty(), !kept) << c.name << " " << k;
    }
  }
}

// A picture without a graphic is given a bitmap by the first warp that reaches it: such
// steps are not independent, and the builders keep the plain order whatever the host.
TEST(Builders, APictureWithoutGraphicKeepsThePlainOrder) {
  enum Which { Morph, Warp, Cross };
  auto run = [](RecordingHost& host, Which builder) {
    // Both pictures are made anew for each run. A warp may give the empty one a bitmap, and a
    // shared picture would then reach the second host in a different state.
    Picture src = Pattern(5), empty;
    try {
      switch (builder) {
        case Morph: morphSequence(host, src, empty, Regular(), Moved(1, 1), 5); break;
        case Warp: warpSequence(host, src, empty, Regular(), Moved(1, 1), 3); break;
        case Cross: crossSequence(host, src, empty, 4); break;
      }
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string();
  };
  for (Which builder : {Morph, Warp, Cross}) {
    RecordingHost plain;
    ThreadedHost threaded;
    EXPECT_EQ(run(plain, builder), run(threaded, builder)) << builder;
    // Zero steps shows that RunSteps was not called, even on a host that would run the steps on
    // threads.
    EXPECT_EQ(threaded.steps, 0) << builder;
    EXPECT_EQ(plain.Trace(), threaded.Trace()) << builder;
  }
}

// An error ends the builder at its step; what it opened stays and the gauge keeps its value.
TEST(Builders, AnErrorKeepsWhatWasOpenedBeforeIt) {
  enum Which { Morph, Warp, Cross };
  struct Case {
    const char* name;
    Which builder;
    bool badDestination;  // else the host fails on window `failOn`
    // Windows are counted from 1, so 0 matches none and the host does not fail.
    int failOn;
    int windows;
    // The gauge moves after the window it belongs to. In the warp whose fourth window fails,
    // windows 1 and 3 have already set 25 and 50, so three windows and two gauge values remain.
    // With mismatched meshes the error comes before the first window, so both are empty.
    std::vector<int> gauges;
    const char* message;
    // Placed last with a default, so only the mismatched-mesh rows need to give it.
    int sourceMeshSize = 4;
  } cases[] = {
      {"morph, destination without pixels", Morph, true, 0, 1, {25}, "Can only modify an image if it contains a bitmap"},
      {"warp, destination without pixels", Warp, true, 0, 0, {}, "Can only modify an image if it contains a bitmap"},
      {"cross, destination without pixels", Cross, true, 0, 1, {25}, "Can only modify an image if it contains a bitmap"},
      {"morph, third window fails", Morph, false, 3, 2, {25, 50}, "host failure"},
      {"warp, fourth window fails", Warp, false, 4, 3, {25, 50}, "host failure"},
      {"morph, meshes of different sizes", Morph, false, 0, 0, {}, "As malhas fonte e destino têm tamanhos diferentes.", 9},
      {"warp, meshes of different sizes", Warp, false, 0, 0, {}, "As malhas fonte e destino têm tamanhos diferentes.", 9},
  };
  for (const auto& c : cases) {
    Picture src = Pattern(1);
    Picture dst = c.badDestination ? NoPixels() : Pattern(60);
    RecordingHost host;
    host.failOnWindow = c.failOn;
    try {
      switch (c.builder) {
        case Morph: morphSequence(host, src, dst, Regular(c.sourceMeshSize), Moved(1, 1), 4); break;
        case Warp: warpSequence(host, src, dst, Regular(c.sourceMeshSize), Moved(1, 1), 4); break;
        case Cross: crossSequence(host, src, dst, 4); break;
      }
      // Reached only when the builder returns normally, which would otherwise let the case pass
      // without its error.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
    // The host throws before it logs the window, so the failing one is not counted.
    EXPECT_EQ(int(host.Windows().size()), c.windows) << c.name;
    EXPECT_EQ(host.Gauges(), c.gauges) << c.name;
    EXPECT_FALSE(host.animation) << c.name;
  }
}

}  // namespace
}  // namespace qx
