#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "Isa.h"
#include "Reference.h"
#include "engine/CatmullRomForms.h"
#include "engine/CatmullRomUnit.h"
#include "engine/EngineMath.h"
#include "engine/EngineTiers.h"
#include "platform/Exceptions.h"
#include "platform/Interaction.h"
#include "platform/Numerics.h"

namespace qx {
namespace {

std::vector<float> Range(int from, int count) {
  std::vector<float> v;
  for (int i = 0; i < count; ++i) v.push_back(float(from + i));
  return v;
}

std::vector<float> Sample(const std::vector<float>& X, const std::vector<float>& Y,
                          const std::vector<float>& P) {
  std::vector<float> Q(P.size(), -7.0f);
  EXPECT_TRUE(catmullRom(X.data(), Y.data(), int(X.size()), P.data(), Q.data(), int(P.size())));
  return Q;
}

TEST(CatmullRom, KnotsOnALineGiveTheLineExactly) {
  const auto Q = Sample({0, 10, 20}, {0, 10, 20}, Range(0, 21));
  for (int i = 0; i <= 20; ++i) EXPECT_EQ(Q[std::size_t(i)], float(i));
}

TEST(CatmullRom, TwoKnotsGiveTheChord) {
  // c2 = c3 = 0: every sample is c0 + c1 * t with c1 the stored chord slope.
  const auto Q = Sample({0, 3}, {2, 3}, Range(0, 4));
  const Extended slope = Real48(1.0L / 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Q[std::size_t(i)], float(2 + slope * i)) << i;
  EXPECT_EQ(Q[3], 3.0f);
}

TEST(CatmullRom, SamplesOnKnotsTakeTheirOrdinates) {
  const std::vector<float> X = {0, 10, 20, 30}, Y = {5, -3, 7, 2};
  const auto Q = Sample(X, Y, Range(0, 31));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Q[std::size_t(X[std::size_t(k)])], Y[std::size_t(k)]);
  // The last knot also after an interval that ended between the previous sample and it.
  EXPECT_EQ(Sample(X, Y, {0, 5, 30})[2], 2.0f);
  EXPECT_EQ(Sample({0, 9.5f, 10}, {1, 4, 6}, Range(0, 11))[10], 6.0f);
}

TEST(CatmullRom, DecreasingKnotsExtrapolateTheFirstInterval) {
  // Samples 0, 1, 2, ... from the first knot of decreasing knots: all on interval 0.
  const std::vector<float> X = {0, -10, -20}, Y = {0, 4, 5};
  const auto Q = Sample(X, Y, Range(0, 6));
  // Interval 0 is the cubic through (0, 0) and (-10, 4) with end slopes -0.4 and -0.25.
  for (int i = 0; i < 6; ++i) {
    const Extended t = i;
    const Extended w = Real48(-0.1L), c = Real48(4 * w), d0 = c, d1 = Real48(5 * Real48(-0.05L));
    const Extended c2 = Real48(w * ((c * 3 - d0 * 2) - d1));
    const Extended c3 = Real48((w * w) * ((c * -2 + d0) + d1));
    EXPECT_EQ(Q[std::size_t(i)], float(((c3 * t + c2) * t + d0) * t + 0)) << i;
  }
  EXPECT_LT(Q[5], -1.0f);  // extrapolated to the right of the first knot
}

TEST(CatmullRom, EqualFirstAbscissaeDivideByZero) {
  // Equal first abscissae count as decreasing; samples from the first knot open interval 0.
  const std::vector<float> X = {0, 0, -10}, Y = {1, 2, 3}, P = Range(0, 3);
  std::vector<float> Q(3);
  try {
    catmullRom(X.data(), Y.data(), 3, P.data(), Q.data(), 3);
    FAIL();
  } catch (const EZeroDivide& e) {
    EXPECT_EQ(e.Message(), "Floating point division by zero");
  }
}

// A sample beyond the float range is the platform's overflow, not an infinity, on every tier
// and by both forms, whichever lane it falls in: decreasing knots (0, 0) and (-1, -y)
// extrapolate the chord y * p over samples 0, 1, 2, ..., so the first sample beyond
// FLT_MAX (3.4028e38) is the one at 3.41e38 / y (y below 2^127, which the 48-bit set-up
// holds). Every sample before it is the plain form's.
TEST(CatmullRom, SamplesBeyondTheFloatRangeOverflow) {
  struct Case {
    float y;
    int count;
    bool overflows;
  };
  const Case cases[] = {{1e37f, 35, false}, {1e37f, 36, true}, {1e37f, 60, true}, {1.2e38f, 3, false},
                        {1.2e38f, 4, true}, {1.7e38f, 3, false}, {1.7e38f, 4, true}};
  testing_isa::ForEach([&] {
    for (const Case& c : cases) {
      for (bool consecutive : {false, true}) {
        const std::vector<float> X = {0, -1}, Y = {0, -c.y}, P = Range(0, c.count);
        std::vector<float> Q(P.size()), want(P.size());
        auto sample = consecutive ? catmullRomConsecutive : catmullRom;
        std::string error, expected;
        try { sample(X.data(), Y.data(), 2, P.data(), Q.data(), c.count); } catch (const Exception& e) { error = e.Message(); }
        try { reference::catmullRom(X.data(), Y.data(), 2, P.data(), want.data(), c.count); } catch (const Exception& e) { expected = e.Message(); }
        EXPECT_EQ(error, c.overflows ? "Floating point overflow" : "") << c.y << " " << c.count << " " << consecutive;
        EXPECT_EQ(expected, error);
        if (!c.overflows) {
          EXPECT_EQ(Q, want);
        }
      }
    }
  });
}

TEST(CatmullRom, OutOfRangeRequestsShowTheMessageAndWriteNothing) {
  struct Case {
    std::vector<float> X, P;
  };
  const Case cases[] = {
      {{0, 10, 20}, Range(-1, 5)},          // first sample one unit left of the first knot
      {{0, 10, 20}, Range(0, 22)},          // last sample past the last knot
      {{20, 10, 0}, {21, 20, 10}},          // decreasing knots: first sample above
      {{20, 10, 0}, {20, 10, -0.5f}},       // decreasing knots: last sample below
  };
  for (const Case& k : cases) {
    ScriptedInteraction ui;
    const std::vector<float> Y = {1, 2, 3};
    std::vector<float> Q(k.P.size(), 42.0f);
    EXPECT_FALSE(catmullRom(k.X.data(), Y.data(), 3, k.P.data(), Q.data(), int(k.P.size())));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"catmullRom: Output x-coord out of range of input"});
    for (float q : Q) EXPECT_EQ(q, 42.0f);
  }
}

TEST(CatmullRom, FortyBitStoresTieAwayFromZeroAndFloatSamplesTieToEven) {
  // t = 1 - (-2^-40) = 1 + 2^-40 is a tie at 40 bits: stored as 1 + 2^-39 (away from zero;
  // to even it would stay 1). The line through (-2^-40, -1) and (16, 15) has slope 1 and
  // c0 = -1, so the sample at 1 shows the stored t: 2^-39.
  EXPECT_EQ(Sample({-0x1p-40f, 16}, {-1, 15}, {0, 1})[1], 0x1p-39f);
  // The line 1 + 2^-23 t at t = 0.5 is 1 + 2^-24, halfway between two floats: to even.
  EXPECT_EQ(Sample({0, 1}, {1, 1 + 0x1p-23f}, {0, 0.5f, 1})[1], 1.0f);
  EXPECT_EQ(Sample({0, 1}, {1 + 0x1p-23f, 1 + 0x1p-22f}, {0, 0.5f, 1})[1], 1 + 0x1p-22f);
}

TEST(CatmullRom, ReadsNoKnotPastTheCount) {
  // Guard knots past the count would change every result if they were read.
  const std::vector<float> X = {0, 4, 9, 1e9f, -1e9f}, Y = {3, 8, -2, 1e9f, 1e9f};
  const std::vector<float> P = {0, 2, 4, 6, 9};
  std::vector<float> Q(P.size()), R(P.size());
  ASSERT_TRUE(catmullRom(X.data(), Y.data(), 3, P.data(), Q.data(), 5));
  const std::vector<float> X3(X.begin(), X.begin() + 3), Y3(Y.begin(), Y.begin() + 3);
  ASSERT_TRUE(catmullRom(X3.data(), Y3.data(), 3, P.data(), R.data(), 5));
  EXPECT_EQ(Q, R);
  EXPECT_EQ(Q[4], -2.0f);
  // Unordered samples beyond every knot (the scan would run past the count) extrapolate the
  // last interval; one knot answers its ordinate at its own abscissa.
  const std::vector<float> U = {0, 12, 9};
  std::vector<float> V(3);
  ASSERT_TRUE(catmullRom(X3.data(), Y3.data(), 3, U.data(), V.data(), 3));
  EXPECT_TRUE(std::isfinite(V[1]));
  const float one = 5, oneY = 6;
  float q = 0;
  EXPECT_TRUE(catmullRom(&one, &oneY, 1, &one, &q, 1));
  EXPECT_EQ(q, 6.0f);
  EXPECT_TRUE(catmullRom(X.data(), Y.data(), 3, P.data(), Q.data(), 0));
}

// Random curves sampled at 0..m-1 by catmullRom (or, with consecutive, catmullRomConsecutive)
// against the reference.
void MatchRandomCurves(bool consecutive) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> jitter(-40, 40);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 2 + int(rng() % 15);
    const int m = 1 + int(rng() % 400);
    std::vector<float> X(static_cast<std::size_t>(n)), Y(static_cast<std::size_t>(n)), P = Range(0, m);
    for (int k = 0; k < n; ++k) {
      // Mostly increasing knots over the samples, sometimes folded or decreasing.
      X[std::size_t(k)] = float(m - 1) * float(k) / float(n - 1) + (trial % 3 ? 0 : jitter(rng));
      Y[std::size_t(k)] = jitter(rng) * (trial % 5 ? 1.0f : 1e-3f) + float(k * 7);
    }
    if (trial % 4 == 0) {
      X.front() = 0;
      X.back() = float(m - 1);
    }
    if (trial % 7 == 0) std::reverse(X.begin(), X.end());
    if (trial % 2 == 0) {  // knots as the warp's maps have them: non-integral floats
      for (auto& x : X) x = x * 0.999f + 0.013f;
      X.front() = 0;
      X.back() = float(m - 1);
    }
    std::vector<float> Q(static_cast<std::size_t>(m), 3.0f), R(static_cast<std::size_t>(m), 3.0f);
    ScriptedInteraction ui;
    bool a = false, b = false;
    bool threwA = false, threwB = false;
    auto sample = consecutive ? catmullRomConsecutive : catmullRom;
    try { a = sample(X.data(), Y.data(), n, P.data(), Q.data(), m); } catch (const EMathError&) { threwA = true; }
    try { b = reference::catmullRom(X.data(), Y.data(), n, P.data(), R.data(), m); } catch (const EMathError&) { threwB = true; }
    ASSERT_EQ(threwA, threwB) << trial;
    ASSERT_EQ(a, b) << trial;
    for (int i = 0; i < m; ++i) ASSERT_EQ(Q[std::size_t(i)], R[std::size_t(i)]) << trial << " @" << i;
  }
}

// Interval j of the knots by both set-ups: where the one in double answers, every
// coefficient has the extended form's bits. Answers whether it answered.
bool FastSegmentMatches(const std::vector<float>& X, const std::vector<float>& Y, int j) {
  engine::SplineSegment fast, plain;
  std::memset(static_cast<void*>(&fast), 0x5A, sizeof fast);
  const engine::SplineSegment untouched = fast;
  const int n = int(X.size());
  if (!engine::MakeSegmentFast(X.data(), Y.data(), n, j, fast)) {
    EXPECT_EQ(std::memcmp(&fast, &untouched, sizeof fast), 0) << "interval " << j;
    return false;
  }
  engine::MakeSegment(X.data(), Y.data(), n, j, plain);
  EXPECT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0)
      << "interval " << j << ": c0..c3 " << fast.c0 << " " << fast.c1 << " " << fast.c2 << " " << fast.c3
      << " against " << plain.c0 << " " << plain.c1 << " " << plain.c2 << " " << plain.c3;
  return true;
}

TEST(CatmullRom, SetUpInDoubleEqualsTheExtendedForm) {
  struct Case {
    std::vector<float> X, Y;
    bool answers;  // the double form answers for every interval
  };
  const Case cases[] = {
      {{0, 24, 48, 72, 96}, {0, 25, 47, 73, 96}, true},            // a moved regular grid
      {{0, 1, 2, 3}, {0, 1, 2, 3}, true},                         // unit steps, exact quotients
      {{0, 3, 5, 339}, {0, -2.5f, 7, 339}, true},                 // uneven gaps
      {{339, 300, 200, 0}, {339, 310, 190, 0}, true},             // descending knots
      {{0, 22.666f, 45.333f, 68, 90.666f}, {0.5f, 21.75f, 46.1f, 66.3f, 91}, false},
      {{0, 1e-3f, 2e-3f, 1}, {1e6f, -1e6f, 3, 0}, false},          // wide ranges
      {{0, 0x1p-130f, 1, 2}, {0, 1, 2, 3}, false},                // below the 48-bit range
      {{0, 5, 5, 10}, {1, 2, 3, 4}, false},                       // a zero divisor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.X));
    bool all = true;
    for (int j = 0; j + 1 < int(c.X.size()); ++j) {
      if (c.X[std::size_t(j)] == c.X[std::size_t(j) + 1]) {
        engine::SplineSegment g;
        EXPECT_FALSE(engine::MakeSegmentFast(c.X.data(), c.Y.data(), int(c.X.size()), j, g));
        all = false;
        continue;
      }
      all = FastSegmentMatches(c.X, c.Y, j) && all;
    }
    if (c.answers) {
      EXPECT_TRUE(all);
    }
  }

  // Random meshes: whole-pixel knots (the common case, where the double form should nearly
  // always answer) and fractional ones.
  std::mt19937 rng(5);
  int whole = 0, wholeAnswered = 0;
  for (int k = 0; k < 3000; ++k) {
    const bool fractional = k % 2 == 1;
    const int n = 2 + int(rng() % 15);
    std::vector<float> X, Y;
    float x = float(rng() % 20);
    for (int i = 0; i < n; ++i) {
      X.push_back(x);
      Y.push_back(fractional ? float(int(rng() % 4000)) / 7.0f : float(int(rng() % 700) - 100));
      x += float(1 + rng() % 60) + (fractional ? float(rng() % 1000) / 997.0f : 0.0f);
    }
    if (k % 5 == 0) std::reverse(X.begin(), X.end());
    for (int j = 0; j + 1 < n; ++j) {
      const bool answered = FastSegmentMatches(X, Y, j);
      if (!fractional) {
        ++whole;
        wholeAnswered += answered;
      }
    }
  }
  EXPECT_GT(wholeAnswered, whole * 9 / 10);
}

// Every span of intervals set up together (by the tier's form) answers where MakeSegmentFast
// answers, with its bits, and leaves the intervals it leaves.
void ExpectSpansMatchOneByOne(const std::vector<float>& X, const std::vector<float>& Y) {
  const int n = int(X.size());
  std::vector<engine::SplineSegment> g(X.size());
  bool ok[16];  // at most 16 knots here
  for (int first = 0; first + 1 < n; ++first) {
    for (int last = first; last + 1 < n; ++last) {
      engine::ActiveTier().MakeSegments(X.data(), Y.data(), n, first, last, g.data(), ok);
      for (int j = first; j <= last; ++j) {
        engine::SplineSegment one;
        const bool answered = engine::MakeSegmentFast(X.data(), Y.data(), n, j, one);
        ASSERT_EQ(ok[j - first], answered) << "interval " << j << " of " << first << ".." << last;
        if (answered) {
          EXPECT_EQ(std::memcmp(&g[std::size_t(j - first)], &one, sizeof one), 0) << "interval " << j;
        }
      }
    }
  }
}

TEST(CatmullRom, IntervalsSetUpTogetherEqualThemOneByOne) {
  const std::vector<std::vector<float>> knots[] = {
      {{0, 24, 48, 72, 96}, {0, 25, 47, 73, 96}},
      {{339, 300, 200, 0}, {339, 310, 190, 0}},
      {{0, 22.666f, 45.333f, 68, 90.666f}, {0.5f, 21.75f, 46.1f, 66.3f, 91}},
      {{0, 1e-3f, 2e-3f, 1}, {1e6f, -1e6f, 3, 0}},
      {{0, 0x1p-130f, 1, 2}, {0, 1, 2, 3}},                 // below the 48-bit range
      {{-0.0f, 5, 5, 10}, {1, -0.0f, 3, 4}},                // a zero divisor, signed zeros
      {{0, 1e30f, 2e30f, 3e38f}, {0, 1, 2, 3}},             // beyond it
      {{0, 7}, {2, -3}},                                    // one interval
      {{0, 1, std::nanf(""), 3, 4}, {0, 1, 2, 3, std::numeric_limits<float>::infinity()}},
  };
  // Random knots: whole and fractional, rising and falling, some with equal neighbours.
  std::mt19937 rng(8);
  std::vector<std::vector<float>> random[400];
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 2 + int(rng() % 15);
    std::vector<float> X, Y;
    float x = float(rng() % 20);
    for (int i = 0; i < n; ++i) {
      X.push_back(x);
      Y.push_back(trial % 2 ? float(int(rng() % 4000)) / 7.0f : float(int(rng() % 700) - 100));
      x += float(rng() % 60) + (trial % 3 ? float(rng() % 1000) / 997.0f : 0.0f);
    }
    if (trial % 5 == 0) std::reverse(X.begin(), X.end());
    random[trial] = {X, Y};
  }
  testing_isa::ForEach([&] {
    for (const auto& k : knots) {
      SCOPED_TRACE(::testing::PrintToString(k[0]));
      ExpectSpansMatchOneByOne(k[0], k[1]);
    }
    for (const auto& k : random) ExpectSpansMatchOneByOne(k[0], k[1]);
  });
}

TEST(CatmullRom, MatchesThePlainFormOnRandomCurves) {
  testing_isa::ForEach([&] {
    MatchRandomCurves(false);
    MatchRandomCurves(true);
  });
}

// catmullRomConsecutive finds the same intervals as catmullRom for consecutive whole samples
// wherever they lie: negative, near 2^24 and beyond it (where floats repeat and skip whole
// numbers), with knots on samples, between them and a hair beside them.
TEST(CatmullRom, ConsecutiveSamplesFindTheIntervalsOfTheGeneralForm) {
  const double firsts[] = {-37, 0, 5, 0x1p24 - 50, 0x1p24 - 3, 0x1p24 + 10, 0x1p25 - 64};
  std::mt19937 rng(5);
  testing_isa::ForEach([&] {
    for (double first : firsts) {
      for (int trial = 0; trial < 40; ++trial) {
        const int m = 1 + int(rng() % 120);
        std::vector<float> P(static_cast<std::size_t>(m));
        for (int i = 0; i < m; ++i) P[std::size_t(i)] = float(first + i);
        const int n = 2 + int(rng() % 12);
        std::vector<float> X(static_cast<std::size_t>(n)), Y(X.size());
        for (int k = 0; k < n; ++k) {
          const double at = first + double(m - 1) * k / (n - 1);
          const int kind = int(rng() % 3);  // on a sample, between two, a hair past one
          X[std::size_t(k)] = float(kind == 0 ? std::round(at) : kind == 1 ? std::floor(at) + 0.5 : std::nextafter(float(at), 1e30f));
          Y[std::size_t(k)] = float(int(rng() % 200) - 100);
        }
        X.front() = P.front(), X.back() = P.back();
        std::vector<float> Q(P.size(), -1.0f), R(P.size(), -1.0f);
        ScriptedInteraction ui;
        bool a = false, b = false, threwA = false, threwB = false;
        try { a = catmullRomConsecutive(X.data(), Y.data(), n, P.data(), Q.data(), m); } catch (const EMathError&) { threwA = true; }
        try { b = catmullRom(X.data(), Y.data(), n, P.data(), R.data(), m); } catch (const EMathError&) { threwB = true; }
        ASSERT_EQ(threwA, threwB) << first << " trial " << trial;
        ASSERT_EQ(a, b) << first << " trial " << trial;
        for (int i = 0; i < m; ++i) {
          ASSERT_EQ(std::memcmp(&Q[std::size_t(i)], &R[std::size_t(i)], 4), 0) << first << " trial " << trial << " @" << i;
        }
      }
    }
  });
}

// The same on knots laid out by hand: intervals holding one sample, at their right knot or
// inside, the last one on the last knot, intervals holding none, knots a hair apart, a knot
// stored as zero, knots that fold back.
TEST(CatmullRom, ConsecutiveSamplesOnHandLaidKnotsFindTheIntervalsOfTheGeneralForm) {
  const std::vector<std::vector<float>> layouts = {
      {0, 3, 4, 8, 9, 10},     {0, 3.3f, 4, 8, 9.2f, 10}, {0, 2.5f, 3, 7, 9.5f, 10}, {0, 0.2f, 0.4f, 5, 10},     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
      {0, 4, std::nextafter(4.0f, 5.0f), 10}, {-2, 1e-40f, 4, 10}, {0, 6, 5, 10}, {0, 5, 5, 10},
      {0, 9.5f, 10},           {0, 10},
  };
  testing_isa::ForEach([&] {
    for (const auto& X : layouts) {
      SCOPED_TRACE(::testing::PrintToString(X));
      const int n = int(X.size());
      std::vector<float> Y(X.size()), P;
      for (int k = 0; k < n; ++k) Y[std::size_t(k)] = float(37.3 * std::sin(1.7 * k));
      for (int p = int(X.front()); p <= int(X.back()); ++p) P.push_back(float(p));
      const int m = int(P.size());
      std::vector<float> Q(P.size(), -1.0f), R(P.size(), -1.0f);
      ScriptedInteraction ui;
      const bool a = catmullRomConsecutive(X.data(), Y.data(), n, P.data(), Q.data(), m);
      const bool b = catmullRom(X.data(), Y.data(), n, P.data(), R.data(), m);
      ASSERT_EQ(a, b);
      for (int i = 0; i < m; ++i) ASSERT_EQ(std::memcmp(&Q[std::size_t(i)], &R[std::size_t(i)], 4), 0) << "@" << i;
    }
  });
}

// Each tier's form for consecutive whole samples writes, bit for bit, what the plain form
// writes for the same samples: starts inside and outside the range it takes itself (zero of
// either sign, tiny, huge), runs near and past 2^24, coefficients of every size.
TEST(CatmullRom, WholeSampleRunsMatchThePlainForm) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> unit(-1, 1);
  const double starts[] = {0.0, -0.0, 0x1p-5, -0x1p-5, 0x1.fffffep-5f, 0x1.000002p-5f, -0x1.7ffffep-4f, 0x1p-6, 1e-3, 0.013f, 3.25, 17.7f, -40.5f,
                           0x1p30, 0x1p31, 1e12f};
  const double firsts[] = {0, 1, 7, -30, 300, 0x1p24 - 40, 0x1p24 - 3, 0x1p24 + 8, -0x1p24};
  testing_isa::ForEach([&] {
    const engine::Tier& tier = engine::ActiveTier();
    for (int trial = 0; trial < 3000; ++trial) {
      engine::SplineSegment g;
      // Listed starts, and random floats of every size the form takes itself.
      g.start = trial % 2 ? double(starts[std::size_t(trial / 2) % std::size(starts)])
                          : double(float(unit(rng) * std::ldexp(1.0, int(rng() % 36) - 5)));
      const double scale = trial % 3 == 0 ? 1e-6 : trial % 3 == 1 ? 1.0 : 1e6;
      // Coefficients as stored: 48-bit reals.
      auto stored = [](double v) { return engine::Store48Double(v); };
      g.c0 = stored(unit(rng) * 400 * scale), g.c1 = stored(unit(rng) * scale);
      g.c2 = trial % 7 == 0 ? 0.0 : stored(unit(rng) * 1e-2 * scale);
      g.c3 = trial % 5 == 0 ? 0.0 : stored(unit(rng) * 1e-4 * scale);
      const float first = trial % 3 ? float(firsts[std::size_t(trial / 7) % std::size(firsts)])
                                    : float(int(rng() % (1u << 25)) - (1 << 24) - 90);
      const int count = 1 + int(rng() % 90);
      std::vector<float> P(static_cast<std::size_t>(count)), Q(P.size(), -1.0f), R(P.size(), -1.0f);
      for (int i = 0; i < count; ++i) P[std::size_t(i)] = float(double(first) + i);
      const int from = trial % 4 == 0 ? int(rng() % std::size_t(count)) : 0;
      tier.EvaluateWhole(g, P.data(), Q.data(), count, from);
      engine::EvaluateRunPlain(g, P.data(), R.data(), count, from);
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(std::memcmp(&Q[std::size_t(i)], &R[std::size_t(i)], 4), 0)
            << "trial " << trial << " sample " << P[std::size_t(i)] << " start " << g.start;
      }
    }
  });
}

}  // namespace
}  // namespace qx
