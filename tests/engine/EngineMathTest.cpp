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
    ASSERT_EQ(StoreDifference48(a, b), Store48(Extended(a) - Extended(b))) << a << " " << b;
  }
  EXPECT_EQ(StoreDifference48(1.0, -0x1p-40), 1.0L + ::ldexpl(1.0L, -39));  // tie: away
}

TEST(EngineMath, FixedBlendMatchesTheExtendedBlend) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> unit(0, 1);
  for (int i = 0; i < 20000; ++i) {
    float w = unit(rng);
    if (i % 5 == 0) w = std::ldexp(1.0f, -int(rng() % 29)) * (i % 2 ? 1.0f : 1.5f);
    if (i % 7 == 0) w = float(rng() % 64) / 64;  // many exact halves
    if (!engine::FastBlendWeight(w)) continue;
    const TColor c1 = rng() & 0xFFFFFF, c2 = rng() & 0xFFFFFF;
    ASSERT_EQ(engine::BlendFixed(c1, c2, engine::FixedWeight(w)), engine::BlendExact(c1, c2, w))
        << w << " " << c1 << " " << c2;
  }
}

TEST(EngineMath, RoundingWhatNoIntegerHoldsIsAnInvalidOperation) {
  EXPECT_THROW(engine::RoundChannel(NAN), EInvalidOp);
  EXPECT_THROW(engine::RoundChannel(1e30L), EInvalidOp);
  EXPECT_EQ(engine::RoundChannel(-2.5L), -2);
}

}  // namespace
}  // namespace qx
