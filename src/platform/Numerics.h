#pragma once
// Exact arithmetic shared by the whole program: extended precision, the 48-bit real,
// rounding to whole numbers, checked division and MulDiv.
#include <cfloat>
#include <cstdint>

namespace qx {

// x87 extended precision: 64-bit significand.
using Extended = long double;
static_assert(LDBL_MANT_DIG == 64, "Extended needs the 80-bit x87 format");

// Nearest whole number, halves to the even neighbour (the program's one rounding rule).
// Raises "Invalid floating point operation" when no 64-bit integer holds the result, and
// RoundInt when no 32-bit one does: a result never wraps round.
std::int64_t RoundEven(Extended v);
int RoundInt(Extended v);

// v rounded to a 32-bit float (to nearest, halves to even), as storing it in one would:
// raises "Floating point overflow" when it rounds beyond the float range.
float StoreSingle(Extended v);

// A value held as the 48-bit real: 1 sign bit, exponent byte with bias 129 (0 = zero),
// 40-bit significand (leading 1 implicit). Storing rounds the significand to 40 bits with
// halves away from zero, flushes magnitudes below 2^-128 to zero and raises
// "Floating point overflow" at 2^127 or more (and for infinities and NaN, which it has no
// form for). Arithmetic happens in Extended.
class Real48 {
 public:
  Real48() = default;
  Real48(Extended v) : v_(Store(v)) {}  // NOLINT: implicit like an assignment to a real variable
  operator Extended() const { return v_; }
  Extended Value() const { return v_; }

  // Rounds v as storing it would, raising on overflow.
  static Extended Store(Extended v);
  // The six bytes of the stored form, little-endian (byte 0 = exponent).
  void ToBytes(std::uint8_t out[6]) const;

 private:
  Extended v_ = 0;
};

// a / b raising the platform's errors: "Floating point division by zero" for x / 0 with
// x != 0, "Invalid floating point operation" for 0 / 0.
Extended Divide(Extended a, Extended b);

// Rounded multiply-divide: a * b / c at 64 bits, rounded half away from zero;
// -1 when c is 0 or the result does not fit 32 bits.
int MulDiv(int a, int b, int c);

}  // namespace qx
