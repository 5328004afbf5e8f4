// The engine's fast arithmetic against the plain forms it replaces.
#include <gtest/gtest.h>

#include <math.h>

#include <cmath>
#include <random>

#include "engine/EngineMath.h"
#include "platform/Exceptions.h"
#include "platform/Numerics.h"

namespace qx {
namespace {

using engine::Store48;
using engine::StoreDifference48;

// A 40-bit value: 40 random significant bits at a random scale.
double Random40(std::mt19937_64& rng, int spread) {
  const double m = double((rng() >> 24) | (std::uint64_t(1) << 39));
  return ::ldexp(rng() & 1 ? m : -m, int(rng() % unsigned(2 * spread)) - spread - 39);
}

TEST(EngineMath, Store48OfRoundedStoresAsTheExtendedFormDoes) {
  // Products of a float difference or a 42-bit value with a 40-bit one, and reciprocals:
  // where the double route answers, it stores what the extended form stores.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<float> f(-500, 500);
  int answered = 0;
  for (int i = 0; i < 200000; ++i) {
    const double w = Random40(rng, 20);
    double a;
    switch (i % 3) {
      case 0: ASSERT_TRUE(engine::ExactDifference(f(rng), f(rng), a)); break;
      case 1: a = Random40(rng, 20) * 3; break;
      default: a = 1.0; break;
    }
    const bool reciprocal = i % 3 == 2;
    const double d = reciprocal ? 1.0 / w : a * w;
    const Extended e = reciprocal ? 1 / Extended(w) : Extended(a) * Extended(w);
    double out = 12345;
    if (engine::Store48OfRounded(d, out)) {
      ++answered;
      ASSERT_EQ(out, double(Store48(e))) << i;
    } else {
      ASSERT_EQ(out, 12345.0) << i;
    }
  }
  EXPECT_GT(answered, 190000);
  // Ties of the 40-bit grid are left to the extended form, whichever side v lies on.
  double out;
  EXPECT_FALSE(engine::Store48OfRounded(1 + 0x1p-40, out));
  EXPECT_FALSE(engine::Store48OfRounded((1 + 0x1p-40) * (1 + 0x1p-30), out));  // v = that + 2^-70
  EXPECT_FALSE(engine::Store48OfRounded(-(3 + 0x1p-39), out));
  EXPECT_TRUE(engine::Store48OfRounded(1 + 0x1p-40 + 0x1p-52, out));
  EXPECT_EQ(out, 1 + 0x1p-39);
  EXPECT_TRUE(engine::Store48OfRounded(-(1 + 0x1p-40 - 0x1p-52), out));
  EXPECT_EQ(out, -1.0);
  // Outside the range kept with room for both roundings; zero stores +0.
  EXPECT_FALSE(engine::Store48OfRounded(0x1p-127, out));
  EXPECT_TRUE(engine::Store48OfRounded(0x1.8p-127, out));
  EXPECT_FALSE(engine::Store48OfRounded(0x1p125, out));
  EXPECT_FALSE(engine::Store48OfRounded(INFINITY, out));
  EXPECT_FALSE(engine::Store48OfRounded(NAN, out));
  EXPECT_TRUE(engine::Store48OfRounded(-0.0, out));
  EXPECT_FALSE(std::signbit(out));
  EXPECT_EQ(out, 0.0);
}

TEST(EngineMath, Store48NearStoresAsTheExtendedChainDoes) {
  // (w * w) * s, w a 40-bit value and s an exact sum of such values, rounded after each
  // product: to double here, to 64 bits in the extended form. Where the double route
  // answers, it stores what the extended form stores.
  std::mt19937_64 rng(11);
  int answered = 0;
  for (int i = 0; i < 200000; ++i) {
    const double w = Random40(rng, 12);
    double s;
    if (!engine::ExactDifference(Random40(rng, 3) * 2, Random40(rng, 3), s)) continue;
    const double d = (w * w) * s;
    const Extended e = (Extended(w) * Extended(w)) * Extended(s);
    double out = 12345;
    if (engine::Store48Near(d, out)) {
      ++answered;
      ASSERT_EQ(out, double(Store48(e))) << i;
    } else {
      ASSERT_EQ(out, 12345.0) << i;
    }
  }
  EXPECT_GT(answered, 1000);
  // Within a few units of a tie of the 40-bit grid the extended form decides.
  double out;
  for (double d : {1 + 0x1p-40, 1 + 0x1p-40 + 8 * 0x1p-52, 1 + 0x1p-40 - 8 * 0x1p-52, -(3 + 0x1p-39)})
    EXPECT_FALSE(engine::Store48Near(d, out)) << d;
  EXPECT_TRUE(engine::Store48Near(1 + 0x1p-40 + 9 * 0x1p-52, out));
  EXPECT_EQ(out, 1 + 0x1p-39);
  EXPECT_TRUE(engine::Store48Near(-(1 + 0x1p-40 - 9 * 0x1p-52), out));
  EXPECT_EQ(out, -1.0);
  // Every value within 4 units of an answered d stores as d does.
  for (int i = 0; i < 100000; ++i) {
    const double d = Random40(rng, 30) * (1 + double(rng() % 8192) * 0x1p-52);
    if (!engine::Store48Near(d, out)) continue;
    const Extended ulp = ::ldexp(1.0, std::ilogb(d) - 52);
    const Extended v = Extended(d) + ulp * (Extended(int(rng() % 1023) - 511) / 128);
    ASSERT_EQ(out, double(Store48(v))) << i;
  }
  // Outside the range; zero stores +0.
  EXPECT_FALSE(engine::Store48Near(0x1p125, out));
  EXPECT_FALSE(engine::Store48Near(NAN, out));
  EXPECT_TRUE(engine::Store48Near(-0.0, out));
  EXPECT_FALSE(std::signbit(out));
}

TEST(EngineMath, ExactDifferenceTellsExactFromRounded) {
  double out;
  EXPECT_TRUE(engine::ExactDifference(3.5, 1.25, out));
  EXPECT_EQ(out, 2.25);
  EXPECT_FALSE(engine::ExactDifference(double(1e30f), double(-1e-30f), out));
  EXPECT_TRUE(engine::ExactDifference(double(16777216.0f), double(0.5f), out));  // 2^24 - 0.5
  EXPECT_FALSE(engine::ExactDifference(1.0, 0x1p-60, out));
  EXPECT_FALSE(engine::ExactDifference(INFINITY, 1.0, out));
  EXPECT_FALSE(engine::ExactDifference(NAN, 1.0, out));
  EXPECT_FALSE(engine::ExactDifference(0x1p1023, -0x1p1023, out));  // overflows
}

TEST(EngineMath, Store48MatchesReal48) {
  const Extended ulp = ::ldexpl(1.0L, -39);
  std::vector<Extended> values = {0.0L, -0.0L, 1.0L, -1.0L, 1.0L + ulp / 2, -(1.0L + ulp / 2),
                                  1.0L + ulp / 4, 1.0L + 3 * ulp / 2, 2.0L - ulp / 2,
                                  ::ldexpl(1.0L, -128), ::ldexpl(1.0L, -129),
                                  ::ldexpl(2.0L - ulp / 2, -129), ::ldexpl(1.0L, 126) * 1.5L,
                                  1.0L / 3, -1.0L / 3, 1e-30L, 340.25L};
  std::mt19937_64 rng(1);
  for (int i = 0; i < 20000; ++i) {
    const Extended m = Extended(rng()) / 18446744073709551616.0L + 0.5L;  // 64 random bits
    values.push_back(::ldexpl(i % 2 ? m : -m, int(rng() % 300) - 150));
    // Ties and near-ties of the 40th bit.
    const Extended base = ::ldexpl(Extended(rng() >> 24 | (1ull << 39)), int(rng() % 80) - 60 - 39);
    const Extended half = ::ldexpl(1.0L, ::ilogbl(base) - 40);
    values.push_back(base + half);
    values.push_back(-(base + half));
    values.push_back(base + half * (1 - ::ldexpl(1.0L, -20)));
  }
  for (Extended v : values) {
    bool overflowA = false, overflowB = false;
    Extended a = 0, b = 0;
    try { a = Store48(v); } catch (const EOverflow&) { overflowA = true; }
    try { b = Real48::Store(v); } catch (const EOverflow&) { overflowB = true; }
    ASSERT_EQ(overflowA, overflowB) << double(v);
    ASSERT_EQ(a, b) << double(v);
  }
  EXPECT_THROW(Store48(::ldexpl(2.0L - ulp / 2, 126)), EOverflow);  // rounds up to 2^127
}

TEST(EngineMath, StoreDifference48MatchesTheExtendedForm) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> big(-400, 400);
  for (int i = 0; i < 100000; ++i) {
    float a = float(int(rng() % 700));
    float b = big(rng);
    if (i % 4 == 1) b = std::ldexp(b, -int(rng() % 40));
    if (i % 4 == 2) b = std::ldexp(b, -120 - int(rng() % 30));  // tiny: flushed results
    if (i % 4 == 3) a = big(rng);
    ASSERT_EQ(Extended(StoreDifference48(a, b)), Store48(Extended(a) - Extended(b))) << a << " " << b;
  }
  EXPECT_EQ(StoreDifference48(1.0, -0x1p-40), 1.0 + 0x1p-39);  // tie: away from zero
}

TEST(EngineMath, FastBlendMatchesTheExtendedBlend) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> unit(0, 1);
  for (int i = 0; i < 20000; ++i) {
    float w = unit(rng);
    if (i % 5 == 0) w = std::ldexp(1.0f, -int(rng() % 22)) * (i % 2 ? 1.0f : 1.5f);
    if (i % 11 == 0) w = std::ldexp(1.0f + float(rng() % 1024) * 0x1p-23f, -21);  // least weights
    if (i % 7 == 0) w = float(rng() % 64) / 64;  // many exact halves
    if (!engine::FastBlendWeight(w)) continue;
    const TColor c1 = rng() & 0xFFFFFF, c2 = rng() & 0xFFFFFF;
    ASSERT_EQ(engine::BlendFast(c1, c2, w), engine::BlendExact(c1, c2, w))
        << w << " " << c1 << " " << c2;
  }
}

TEST(EngineMath, SafeFloatOnlyAnswersWhenTheWholeNeighbourhoodRoundsAlike) {
  std::mt19937_64 rng(4);
  int answered = 0;
  for (int i = 0; i < 200000; ++i) {
    // Values near floats, near midpoints between floats, and near powers of two.
    const float f = std::ldexp(1.0f + float(rng() % 8) * 0x1p-23f, int(rng() % 40) - 20);
    const float next = std::nextafter(f, 2 * f), prev = std::nextafter(f, 0.0f);
    const double anchors[] = {f, (double(f) + next) / 2, (double(f) + prev) / 2};
    const double a = anchors[i % 3] * (1 + std::ldexp(double(int(rng() % 2001) - 1000), -60 + int(rng() % 30)));
    const double slack = std::ldexp(std::abs(a), -50 + int(rng() % 20));
    float out = 0;
    const double sign = i % 2 ? 1 : -1;
    if (!engine::SafeFloat(sign * a, slack, out)) continue;
    ++answered;
    for (double d : {-2 * slack, -slack, 0.0, slack, 2 * slack}) {
      ASSERT_EQ(static_cast<float>(static_cast<Extended>(sign * a) + d), out) << a << " " << slack;
    }
  }
  EXPECT_GT(answered, 10000);
  float out;
  // Slack as the callers have it: at least four ulps of the value.
  EXPECT_FALSE(engine::SafeFloat(1.0 + 0x1p-24, 0x1p-50, out));  // straddles a float midpoint
  EXPECT_TRUE(engine::SafeFloat(1.0 - 0x1p-26, 0x1p-50, out));
  EXPECT_EQ(out, 1.0f);
  EXPECT_FALSE(engine::SafeFloat(1.0 - 0x1p-25, 0x1p-50, out));  // the boundary below 1
  EXPECT_FALSE(engine::SafeFloat(0x1p-200, 0x1p-200, out));       // -0 against +0
  EXPECT_TRUE(engine::SafeFloat(0x1p-200, 0x1p-202, out));
  EXPECT_EQ(out, 0.0f);
  EXPECT_FALSE(engine::SafeFloat(NAN, 0.0, out));
}

TEST(EngineMath, RoundingWhatNoIntegerHoldsIsAnInvalidOperation) {
  EXPECT_THROW(RoundInt(NAN), EInvalidOp);
  EXPECT_THROW(RoundInt(1e30L), EInvalidOp);
  EXPECT_EQ(RoundInt(-2.5L), -2);
}

}  // namespace
}  // namespace qx
