// Timing curves and chains: the curves' weights, the chain's frames and holds, and the morph
// of a chain against the morphs of its segments.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "../sequences/RecordingHost.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFSubImage.h"
#include "platform/Stream.h"
#include "project/Project.h"
#include "project/TimingCurve.h"

namespace qx {
namespace {

using test::RecordingHost;

// Compares the stored bytes, since == would take 0.0 and -0.0 for the same value.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Both t and u are compared, because a u worked out again as 1 - t could round differently from
// the one FrameWeight gives. A linear segment must not change a single bit of the morph.
TEST(TimingCurve, LinearGivesTheMorphsOwnWeightsBitForBit) {
  for (int N = 2; N <= 120; ++N) {
    for (int i = 0; i < N; ++i) {
      const FrameWeights w = FrameWeight(i, N);
      const MorphWeights c = SegmentWeights(TimingCurve::Linear, TimingCurve::Linear, i, N);
      ASSERT_TRUE(SameBits(c.warp.t, w.t) && SameBits(c.warp.u, w.u) && SameBits(c.dissolve.t, w.t) &&
                  SameBits(c.dissolve.u, w.u))
          << i << "/" << N;
    }
  }
}

// The expected values are exact in binary, so they can be compared with ==. At t = 0.25, ease
// gives 3 * 0.0625 - 2 * 0.015625 = 0.15625, ease-in 0.25 * 0.25 = 0.0625 and ease-out 1 - 0.75 *
// 0.75 = 0.4375.
TEST(TimingCurve, ValuesEndsAndComplements) {
  struct Case {
    TimingCurve curve;
    const char* name;
    float atHalf, atQuarter;
  } cases[] = {
      {TimingCurve::Linear, "linear", 0.5f, 0.25f},
      {TimingCurve::Ease, "ease", 0.5f, 0.15625f},
      {TimingCurve::EaseIn, "ease-in", 0.25f, 0.0625f},
      {TimingCurve::EaseOut, "ease-out", 0.75f, 0.4375f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(CurveName(c.curve), c.name);
    EXPECT_EQ(CurveNamed(c.name), c.curve);
    // N = 3 gives t = 0.5, N = 5 t = 0.25 at i = 1; the ends stay at 0 and 1.
    EXPECT_EQ(CurvedWeights(c.curve, FrameWeight(1, 3)).t, c.atHalf);
    EXPECT_EQ(CurvedWeights(c.curve, FrameWeight(1, 5)).t, c.atQuarter);
    EXPECT_EQ(CurvedWeights(c.curve, FrameWeight(1, 5)).u, 1 - c.atQuarter);
    EXPECT_EQ(CurvedWeights(c.curve, FrameWeight(0, 7)).t, 0.0f);
    EXPECT_EQ(CurvedWeights(c.curve, FrameWeight(0, 7)).u, 1.0f);
    EXPECT_EQ(CurvedWeights(c.curve, FrameWeight(6, 7)).t, 1.0f);
    EXPECT_EQ(CurvedWeights(c.curve, FrameWeight(6, 7)).u, 0.0f);
  }
  // Names are matched with their case, so "Ease" is no curve.
  EXPECT_FALSE(CurveNamed("Ease"));
  // One third: the curve evaluated in extended precision from the float weight, then stored.
  const float third = FrameWeight(1, 4).t;
  const Extended t = third;
  EXPECT_TRUE(SameBits(CurvedWeights(TimingCurve::Ease, FrameWeight(1, 4)).t, float(3 * t * t - 2 * t * t * t)));
  const float easeIn = float(t * t);
  EXPECT_TRUE(SameBits(CurvedWeights(TimingCurve::EaseIn, FrameWeight(1, 4)).t, easeIn));
  // u is the complement of the t already rounded to float, not of the unrounded t * t.
  EXPECT_TRUE(SameBits(CurvedWeights(TimingCurve::EaseIn, FrameWeight(1, 4)).u, float(1 - Extended(easeIn))));
}

TEST(Chain, FramesHoldsAndVideoRepeats) {
  Project p;
  p.frames = 6;
  p.keys = {{"a", {}, 10}, {"b", {}, 90}, {"c", {}, 0}, {"d", {}, 45}};
  p.segments = {{12, {}, {}}, {}, {2, {}, {}}};
  // The first key gives one frame, and each segment adds its own count less the one it shares with
  // the segment before: 12, 6 and 2 frames add 11, 5 and 1. The keys therefore fall on frames 0,
  // 11, 16 and 17, where the holds are expected.
  EXPECT_EQ(p.ChainFrames(), 1 + 11 + 5 + 1);
  std::vector<int> holds(18, 0);
  holds[0] = 10;
  holds[11] = 90;
  holds[16] = 0;
  holds[17] = 45;
  EXPECT_EQ(p.ChainHolds(), holds);
  const std::vector<MorphSegment> segments = ChainSegments(p);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].frames, 12);
  EXPECT_EQ(segments[1].frames, 6);
  EXPECT_FALSE(segments[0].weights);  // linear: the builder's own weights
  EXPECT_EQ(ChainFrames(segments), 18);
  const int half = std::numeric_limits<int>::max() / 2;
  // The sum must be checked before it overflows. Two such segments still fit, with 2147483645
  // frames, and the third takes the chain to 3221225467, past the greatest int.
  EXPECT_THROW(ChainFrames({{half, {}}, {half, {}}, {half, {}}}), Exception);
  // round(hold / 30), halves to even.
  const int table[][2] = {{0, 0}, {14, 0}, {15, 0}, {16, 1}, {45, 2}, {75, 2}, {90, 3}, {105, 4}, {65505, 2184}};
  // The halves show the rounding: 15 / 30 = 0.5 goes down to 0, 45 / 30 = 1.5 up to 2, 75 / 30 =
  // 2.5 down to 2 and 65505 / 30 = 2183.5 up to 2184.
  for (const auto& c : table) EXPECT_EQ(HoldRepeats(c[0], 30), c[1]) << c[0];
}

constexpr int W = 24, H = 20;

// The colours change along both axes, so a warp in either direction alters the pixels, and the
// seed makes the pictures differ.
Picture Pattern(int seed) {
  auto b = std::make_unique<Bitmap>(W, H, PixelFormat::pf24bit);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b->SetPixel(x, y, RGB(x * 10 + seed, y * 12 + seed * 3, (x * y + seed * 7) & 0xFF));
  Picture p;
  p.SetGraphic(std::move(b));
  return p;
}

// Moves three inner nodes of a 4 x 4 mesh and leaves the border alone. dy is used twice, to move
// one node down and another to the left; Mesh(0, 0) is the mesh as IniciaMalha makes it.
TMalha Mesh(int dx, int dy) {
  TMalha m;
  IniciaMalha(m, 4, W, H);
  m.Pontos[1][1].X += dx;
  m.Pontos[2][1].Y += dy;
  m.Pontos[1][2].X -= dy;
  return m;
}

std::vector<std::uint8_t> Bytes(const Picture& p) {
  MemoryStream s;
  p.Graphic()->SaveToStream(s);
  return s.Data();
}

std::vector<int> Delays(const TGIFImage& animation) {
  std::vector<int> out;
  for (int i = 0; i < animation.FrameList().Count(); ++i) out.push_back(animation.FrameList()[i]->ControlBlock()->DelayTime());
  return out;
}

struct Three {
  Picture a = Pattern(1), b = Pattern(40), c = Pattern(90);
  TMalha ma = Mesh(0, 0), mb = Mesh(3, 2), mc = Mesh(-2, 4);
  // The keys point at this object's pictures, so it must outlive them.
  std::vector<MorphKey> Keys(int holdB = 0) { return {{&a, ma, 0}, {&b, mb, holdB}, {&c, mc, 0}}; }
};

TEST(Chain, AThreeKeyChainIsItsTwoMorphsWithTheMiddleKeyOnce) {
  Three t;
  RecordingHost chain, first, second;
  morphChain(chain, t.Keys(), {{5, {}}, {4, {}}});
  morphSequence(first, t.a, t.b, t.ma, t.mb, 5);
  morphSequence(second, t.b, t.c, t.mb, t.mc, 4);
  const auto windows = chain.Windows();
  ASSERT_EQ(windows.size(), 8u);
  std::vector<const test::HostEvent*> expected = first.Windows();
  const auto rest = second.Windows();
  // The second morph starts with the key that ended the first, so its first window is dropped: 5 +
  // 4 - 1 = 8. The pointers lead into the recording hosts, which have to stay alive while they are
  // compared.
  expected.insert(expected.end(), rest.begin() + 1, rest.end());
  for (std::size_t p = 0; p < windows.size(); ++p) {
    EXPECT_EQ(Bytes(windows[p]->picture), Bytes(expected[p]->picture)) << p;
    EXPECT_EQ(windows[p]->caption, "Morph (" + std::to_string(p + 1) + "/8)");
    EXPECT_EQ(windows[p]->place, (WindowPlace{1, int(p)}));
  }
  ASSERT_TRUE(chain.animation);
  EXPECT_EQ(chain.animation->FrameList().Count(), 8);
  EXPECT_EQ(chain.Gauges().back(), 100);
}

TEST(Chain, HoldsLengthenTheirKeysFramesInTheAnimation) {
  Three t;
  std::vector<MorphKey> keys = t.Keys(90);
  keys[0].hold = 15;
  keys[2].hold = 65505;
  RecordingHost host;
  morphChain(host, keys, {{3, {}}, {3, {}}});
  ASSERT_TRUE(host.animation);
  // Each frame lasts 30 and a key's hold is added to its own frame: 15 + 30 = 45, 90 + 30 = 120
  // and 65505 + 30 = 65535, the most that GIF's 16-bit delay can hold. The keys sit on frames 0, 2
  // and 4 of the 5.
  EXPECT_EQ(Delays(*host.animation), (std::vector<int>{45, 30, 120, 30, 65535}));
  keys[1].hold = kMaxHold + 1;
  RecordingHost refused;
  EXPECT_THROW(morphChain(refused, keys, {{3, {}}, {3, {}}}), Exception);
  // The hold is checked before any work starts, so the host sees no window or progress of a
  // refused chain.
  EXPECT_TRUE(refused.events.empty());
}

TEST(Chain, CurvesChangeTheInBetweenFramesButNotTheEnds) {
  Three t;
  Project p;
  p.keys = {{"a", {}, 0}, {"b", {}, 0}};
  // Linear is left out of the dissolve curves, since linear with linear would equal the reference
  // and fail the comparison below.
  const TimingCurve curves[] = {TimingCurve::Ease, TimingCurve::EaseIn, TimingCurve::EaseOut};
  RecordingHost linear;
  morphChain(linear, {{&t.a, t.ma, 0}, {&t.b, t.mb, 0}}, {{6, {}}});
  for (TimingCurve warp : {TimingCurve::Linear, TimingCurve::Ease})
    for (TimingCurve dissolve : curves) {
      SCOPED_TRACE(std::string(CurveName(warp)) + " / " + CurveName(dissolve));
      p.frames = 6;
      p.segments = {{{}, warp, dissolve}};
      RecordingHost curved;
      morphChain(curved, {{&t.a, t.ma, 0}, {&t.b, t.mb, 0}}, ChainSegments(p));
      const auto a = linear.Windows(), b = curved.Windows();
      ASSERT_EQ(b.size(), 6u);
      EXPECT_EQ(Bytes(b[0]->picture), Bytes(t.a));
      EXPECT_EQ(Bytes(b[5]->picture), Bytes(t.b));
      // With 6 frames t is 0.2, 0.4, 0.6 and 0.8 between the ends. None is 0.5, where ease gives
      // the same weight as linear and the frames could be equal.
      for (int i = 1; i < 5; ++i) EXPECT_NE(Bytes(b[i]->picture), Bytes(a[i]->picture)) << i;
      // The frame is the morph frame at the curves' weights.
      Picture expected;
      MorphFrame(t.a, t.b, t.ma, t.mb, SegmentWeights(warp, dissolve, 2, 6), expected);
      EXPECT_EQ(Bytes(b[2]->picture), Bytes(expected));
    }
}

TEST(Chain, KeysWhoseMeshesDifferInSizeAreRefusedNamingThem) {
  TMalha four, five;
  IniciaMalha(four, 4, W, H);
  IniciaMalha(five, 5, W, H);
  try {
    CheckKeyMeshSizes({four, four, five});
    ADD_FAILURE();
  } catch (const Exception& e) {
    // The message counts keys from 1, so the second and third meshes of the list, the first
    // neighbours to differ, are keys 2 and 3.
    EXPECT_EQ(e.Message(), "As malhas fonte e destino têm tamanhos diferentes. (key 2 has 4 x 4, key 3 5 x 5)");
  }
  Three t;
  RecordingHost host;
  std::vector<MorphKey> keys = t.Keys();
  keys[2].mesh = five;
  EXPECT_THROW(morphChain(host, keys, {{3, {}}, {3, {}}}), Exception);
  EXPECT_TRUE(host.events.empty());
}

}  // namespace
}  // namespace qx
