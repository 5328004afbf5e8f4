#include "platform/Numerics.h"

#include <cfenv>
#include <math.h>
#include <cmath>

#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"

namespace qx {

std::int64_t RoundEven(Extended v) {
  // The default rounding mode is to nearest, ties to even. A value that no 64-bit
  // integer holds (NaN, infinities, 2^63 and beyond) is the platform's invalid operation.
  const Extended r = ::nearbyintl(v);
  if (!(r >= -0x1p63L && r < 0x1p63L)) throw EInvalidOp(msg::InvalidOp);
  return static_cast<std::int64_t>(r);
}

int RoundInt(Extended v) {
  const std::int64_t r = RoundEven(v);
  if (r < INT32_MIN || r > INT32_MAX) throw EInvalidOp(msg::InvalidOp);
  return static_cast<int>(r);
}

float StoreSingle(Extended v) {
  const float f = static_cast<float>(v);
  if (std::isinf(f) && !std::isinf(v)) throw EOverflow(msg::Overflow);
  return f;
}

Extended Real48::Store(Extended v) {
  if (v == 0) return 0.0L;
  if (!std::isfinite(v)) throw EOverflow(msg::Overflow);  // no stored form holds these
  int e = 0;
  Extended m = ::frexpl(v, &e);           // |m| in [0.5, 1)
  Extended scaled = ::ldexpl(m, 40);      // exact: 40 bits fit the 64-bit significand
  Extended rounded = ::roundl(scaled);    // halves away from zero
  Extended r = ::ldexpl(rounded, e - 40);
  Extended mag = ::fabsl(r);
  if (mag >= ::ldexpl(1.0L, 127)) throw EOverflow(msg::Overflow);
  if (mag < ::ldexpl(1.0L, -128)) return 0.0L;
  return r;
}

void Real48::ToBytes(std::uint8_t out[6]) const {
  for (int i = 0; i < 6; ++i) out[i] = 0;
  if (v_ == 0) return;
  int e = 0;
  Extended m = ::frexpl(::fabsl(v_), &e);  // value = m * 2^e, m in [0.5, 1)
  // value = 1.f * 2^(e-1); exponent byte = (e - 1) + 129
  out[0] = static_cast<std::uint8_t>(e - 1 + 129);
  auto sig = static_cast<std::uint64_t>(::ldexpl(m, 40));  // 40 bits, top bit implicit
  sig &= (std::uint64_t(1) << 39) - 1;
  for (int i = 0; i < 5; ++i) {
    out[1 + i] = static_cast<std::uint8_t>(sig >> (8 * i));
  }
  if (v_ < 0) out[5] |= 0x80;
}

Extended Divide(Extended a, Extended b) {
  if (b == 0) {
    if (a == 0 || std::isnan(a)) throw EInvalidOp(msg::InvalidOp);
    throw EZeroDivide(msg::ZeroDivide);
  }
  return a / b;
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  std::int64_t m = a, n = b, d = c;
  if (d < 0) {
    m = -m;
    d = -d;
  }
  std::int64_t p = m * n;
  std::int64_t r = (p >= 0) ? (p + d / 2) / d : (p - d / 2) / d;
  if (r > 2147483647LL || r < -2147483647LL) return -1;
  return static_cast<int>(r);
}

}  // namespace qx
