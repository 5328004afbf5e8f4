#include <gtest/gtest.h>

#include <math.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "platform/Exceptions.h"
#include "platform/Numerics.h"

namespace qx {
namespace {

TEST(RoundEven, HalvesGoToTheEvenNeighbour) {
  struct Case { Extended in; std::int64_t out; };
  for (auto c : {Case{0.5L, 0}, Case{1.5L, 2}, Case{2.5L, 2}, Case{-0.5L, 0}, Case{-1.5L, -2},
                 Case{7.5L, 8}, Case{2.4999L, 2}, Case{2.5001L, 3}}) {
    EXPECT_EQ(RoundEven(c.in), c.out) << double(c.in);
  }
}

TEST(RoundEven, ResultsNoIntegerHoldsAreInvalidOperations) {
  const Extended cases[] = {NAN, INFINITY, -INFINITY, 0x1p63L, -0x1p64L, 1e30L};
  for (Extended v : cases) {
    try {
      RoundEven(v);
      ADD_FAILURE() << double(v);
    } catch (const EInvalidOp& e) {
      EXPECT_EQ(e.Message(), "Invalid floating point operation");
    }
  }
  // -2^63 is itself the smallest 64-bit integer and is accepted, while +2^63 is one past the
  // largest and raises.
  EXPECT_EQ(RoundEven(-0x1p63L), INT64_MIN);
  EXPECT_EQ(RoundEven(0x1p63L - 1), INT64_MAX);
}

// Rounding to a 32-bit integer raises where the result does not fit, never wrapping round;
// storing in a 32-bit float raises where it rounds beyond the float range (an infinity or a
// NaN is stored as it is).
TEST(RoundInt, ResultsBeyondThirtyTwoBitsAreInvalidOperations) {
  struct Case {
    Extended in;
    bool fits;
    int out;
  };
  for (const Case& c : {Case{2147483647.4L, true, INT32_MAX}, Case{2147483647.5L, false, 0},  // to even 2^31
                        Case{-2147483648.5L, true, INT32_MIN}, Case{-2147483648.6L, false, 0},
                        Case{4294967296.0L, false, 0}, Case{-2.5L, true, -2}, Case{NAN, false, 0}}) {
    if (c.fits) {
      EXPECT_EQ(RoundInt(c.in), c.out) << double(c.in);
    } else {
      EXPECT_THROW(RoundInt(c.in), EInvalidOp) << double(c.in);
    }
  }
}

TEST(StoreSingle, ValuesRoundingBeyondTheFloatRangeOverflow) {
  // Half a unit of FLT_MAX's last bit, and one unit of an extended value's there.
  const Extended max = FLT_MAX, half = 0x1p103L, unit = 0x1p64L;
  struct Case {
    Extended in;
    bool fits;
  };
  for (const Case& c : {Case{max, true}, Case{max + half - unit, true}, Case{max + half, false},  // a tie, to even
                        Case{-max - half + unit, true}, Case{-max - half, false}, Case{1e300L, false},
                        Case{0x1p-200L, true}}) {
    if (c.fits) {
      EXPECT_EQ(StoreSingle(c.in), static_cast<float>(c.in)) << double(c.in);
    } else {
      try {
        StoreSingle(c.in);
        ADD_FAILURE() << double(c.in);
      } catch (const EOverflow& e) {
        EXPECT_EQ(e.Message(), "Floating point overflow");
      }
    }
  }
  EXPECT_TRUE(std::isinf(StoreSingle(INFINITY)));
  EXPECT_TRUE(std::isnan(StoreSingle(NAN)));
}

TEST(Real48, StoresFortyBitSignificandWithHalvesAwayFromZero) {
  const Extended ulp = ::ldexpl(1.0L, -39);  // one unit of the 40th bit for values in [1, 2)
  EXPECT_EQ(Real48(1.0L + ulp / 2).Value(), 1.0L + ulp);         // half: away from zero
  EXPECT_EQ(Real48(-(1.0L + ulp / 2)).Value(), -(1.0L + ulp));
  EXPECT_EQ(Real48(1.0L + ulp / 4).Value(), 1.0L);               // below half: down
  EXPECT_EQ(Real48(1.0L + 3 * ulp / 2).Value(), 1.0L + 2 * ulp);  // float would go to even too
  // 1/3 lies between 1/4 and 1/2, so its top bit is worth 2^-2 and its 40th bit 2^-41, hence the
  // scaling by 41.
  EXPECT_EQ(Real48(1.0L / 3).Value(), ::ldexpl(::roundl(::ldexpl(1.0L / 3, 41)), -41));
}

TEST(Real48, FlushesTinyValuesAndRaisesOnOverflow) {
  EXPECT_EQ(Real48(::ldexpl(1.0L, -129)).Value(), 0.0L);
  EXPECT_EQ(Real48(::ldexpl(1.0L, -128)).Value(), ::ldexpl(1.0L, -128));
  EXPECT_THROW(Real48(::ldexpl(1.0L, 127)), EOverflow);
  EXPECT_THROW(Real48(-::ldexpl(1.0L, 127)), EOverflow);
  EXPECT_THROW(Real48(Extended(INFINITY)), EOverflow);
  EXPECT_THROW(Real48(Extended(NAN)), EOverflow);
  // Rounding up to 2^127 overflows too.
  EXPECT_THROW(Real48(::ldexpl(1.0L, 127) - ::ldexpl(1.0L, 86)), EOverflow);
  // Just below 2^127 the 40th bit is worth 2^87, so this value is stored exactly. Taking off only
  // 2^86 leaves a half, which rounds up to 2^127.
  EXPECT_NO_THROW(Real48(::ldexpl(1.0L, 127) - ::ldexpl(1.0L, 87)));
  EXPECT_NO_THROW(Real48(::ldexpl(1.0L, 126) * 1.5L));
  try {
    Real48 r(::ldexpl(1.0L, 130));
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Floating point overflow");
  }
}

TEST(Divide, RaisesThePlatformErrors) {
  EXPECT_EQ(Divide(1, 4), 0.25L);
  try {
    Divide(1, 0);
    FAIL();
  } catch (const EZeroDivide& e) {
    EXPECT_EQ(e.Message(), "Floating point division by zero");
  }
  try {
    Divide(0, 0);
    FAIL();
  } catch (const EInvalidOp& e) {
    EXPECT_EQ(e.Message(), "Invalid floating point operation");
  }
}

TEST(MulDiv, RoundsHalvesAwayFromZero) {
  struct Case { int a, b, c, out; };
  // 7 * 3 / -2 is -10.5 and goes to -11. A zero divisor and a result too big for int, such as
  // 4294967294, both give -1.
  for (auto c : {Case{5, 1, 2, 3}, Case{-5, 1, 2, -3}, Case{30, 100, 100, 30}, Case{1, 1, 0, -1},
                 Case{7, 3, -2, -11}, Case{2147483647, 2, 1, -1}}) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.out) << c.a << "*" << c.b << "/" << c.c;
  }
}

}  // namespace
}  // namespace qx
