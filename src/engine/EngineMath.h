#pragma once
// Arithmetic shared by the engine units: the 48-bit store on the hot paths and the
// channel blend of the mesh warp and the cross-dissolve. Internal to src/engine.
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "platform/Color.h"
#include "platform/Numerics.h"

namespace qx::engine {

// Real48::Store(v), without library calls or a trip of the 80-bit value through memory, for
// the common case of a result in [2^-128, 2^126]. With hi = v rounded to double and the
// exact residual lo = v - hi (at most half a unit of hi's last bit), rounding to 40 bits
// keeps the top 40 bits of |hi| and adds one unit when the 13 bits below exceed half a unit,
// or equal it and |v| is not below |hi| (a tie goes away from zero); lo only decides that
// exact half. Other values take Real48::Store (flush, overflow).
inline double Store48Double(Extended v);
inline Extended Store48(Extended v) { return Store48Double(v); }

// Store48 as a double (every 48-bit real is one).
inline double Store48Double(Extended v) {
  const double hi = static_cast<double>(v);
  std::uint64_t bits;
  std::memcpy(&bits, &hi, 8);
  const std::uint64_t sign = bits & (std::uint64_t(1) << 63);
  const std::uint64_t magnitude = bits ^ sign;
  constexpr std::uint64_t kLow = 0x1FFF, kHalf = 0x1000;  // the 13 bits below the 40th
  // Exponent field of |hi| within [2^-128, 2^126).
  if (magnitude < (std::uint64_t(1023 - 128) << 52) || magnitude >= (std::uint64_t(1023 + 126) << 52)) {
    return magnitude == 0 ? 0.0 : static_cast<double>(Real48::Store(v));
  }
  const std::uint64_t below = magnitude & kLow;
  std::uint64_t up = below > kHalf;
  if (below == kHalf) {
    // |v| >= |hi| when lo = v - hi (exact), taken with hi's sign as positive, is not negative.
    const double lo = static_cast<double>(v - hi);
    up = sign ? lo <= 0 : lo >= 0;
  }
  const std::uint64_t rounded = ((magnitude & ~kLow) + (up << 13)) | sign;
  double r;
  std::memcpy(&r, &rounded, 8);
  return r;
}

// Store48 of d (the 40-bit mantissa of the 48-bit real, ties away from zero), or false when
// d's 13 bits below the 40th lie within margin units of a tie, or d lies outside (2^-127,
// 2^125) in magnitude; d = 0 stores 0.
inline bool Store48AwayFromTies(double d, std::uint64_t margin, double& out) {
  if (d == 0) {
    out = 0.0;
    return true;
  }
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  const std::uint64_t sign = bits & (std::uint64_t(1) << 63);
  const std::uint64_t magnitude = bits ^ sign;
  constexpr std::uint64_t kLow = 0x1FFF, kHalf = 0x1000;  // the 13 bits below the 40th
  if (magnitude <= (std::uint64_t(1023 - 127) << 52) || magnitude >= (std::uint64_t(1023 + 125) << 52)) {
    return false;
  }
  const std::uint64_t below = magnitude & kLow;
  if (below + margin >= kHalf && below <= kHalf + margin) return false;
  const std::uint64_t rounded = ((magnitude & ~kLow) + (std::uint64_t(below > kHalf) << 13)) | sign;
  std::memcpy(&out, &rounded, 8);
  return true;
}

// Store48(v) for a value v that the extended form rounds once to 64 bits before storing,
// known here through d, v correctly rounded to double. Rounding is monotonic and every tie
// of the 40-bit grid is a double and a 64-bit value: where d is not a tie, v and both of
// its roundings lie strictly between the same two ties and store alike. Answers false when
// d is a tie or lies outside (2^-127, 2^125) in magnitude (the stored value's range, with
// room for both roundings); d = 0 (to be passed only for v = 0) stores 0.
inline bool Store48OfRounded(double d, double& out) { return Store48AwayFromTies(d, 0, out); }

// Store48(v) for a value v known through d with |v - d| < 4 units of d's last bit (a short
// chain of roundings of one exact value, in double and in extended precision alike). Every
// tie of the 40-bit grid has the 13 bits below the 40th equal to 1000000000000 in its
// double, and near a power of two the ties lie thousands of units away: where d's 13 low
// bits are more than 8 units from that pattern, v, d and the exact value lie between the
// same two ties and store alike. Answers false near a tie or outside (2^-127, 2^125) in
// magnitude; d = 0 (to be passed only for v = 0) stores 0.
inline bool Store48Near(double d, double& out) { return Store48AwayFromTies(d, 8, out); }

// a - b when it is exact in double (then it is exact in extended precision too), by the
// two-sum error; false otherwise (an infinite or NaN operand included).
inline bool ExactDifference(double a, double b, double& out) {
  const double x = a - b;
  const double z = x - a;
  const double err = (a - (x - z)) + (-b - z);
  out = x;
  return err == 0;
}

// 1 / d as the engine's formulas divide: the platform's errors for a zero divisor.
inline Extended Reciprocal(Extended d) { return d != 0 ? 1 / d : Divide(1, d); }

// Real48::Store(a - b) for doubles a and b, as a double (every 48-bit real is one). Stays
// in the SSE registers when the difference is exact in double precision (then it is exact
// in extended precision too) and lies within the 48-bit range; other cases take the
// extended route.
inline double StoreDifference48(double a, double b) {
  const double x = a - b;
  const double z = x - a;  // two-sum: the rounding error of x, exactly
  const double err = (a - (x - z)) + (-b - z);
  if (err == 0) {
    if (x == 0) return 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &x, 8);
    const int e = int((bits >> 52) & 0x7FF) - 1023;
    if (e >= -128 && e <= 125) {  // rounding cannot reach 2^127
      bits += std::uint64_t(1) << 12;  // half a unit of the 40th bit, away from zero
      bits &= ~((std::uint64_t(1) << 13) - 1);
      double r;
      std::memcpy(&r, &bits, 8);
      return r;
    }
  }
  return static_cast<double>(Store48(Extended(a) - Extended(b)));
}

// float(v) for an extended-precision v known only through an approximation a with
// |v - a| <= slack: answers true and sets out when the float is certain, that is when both
// ends of [a - 2*slack, a + 2*slack] round to the same float (rounding is monotonic, so
// everything between does too; bit equality keeps -0 and +0 apart). The ends are taken at
// 3*slack, which covers their own rounding while slack is at least a few ulps of a.
// A NaN or infinite a, an interval reaching 2^127 in magnitude (so that the float is never
// an overflow: the extended form raises that), or one straddling a boundary answers false.
inline bool SafeFloat(double a, double slack, float& out) {
  const double lo = a - 3 * slack, hi = a + 3 * slack;
  if (!(hi < 0x1p127 && lo > -0x1p127)) return false;
  const float flo = static_cast<float>(lo), fhi = static_cast<float>(hi);
  std::uint32_t blo, bhi;
  std::memcpy(&blo, &flo, 4);
  std::memcpy(&bhi, &fhi, 4);
  out = flo;
  return blo == bhi;
}

// The channel blend: per channel (red bits 0-7, green 8-15, blue = c >> 16)
// Round(w * k1 + (1 - w) * k2) in extended precision, recombined as
// red + green*256 + blue*65536 in 32-bit arithmetic, without clamping or masking. A channel
// that no 32-bit integer holds raises "Invalid floating point operation" (RoundInt).
TColor BlendExact(TColor c1, TColor c2, Extended w);

// The same blend for colours whose top byte is 0 and weights w in {0} or [2^-21, 1]. Such a
// w is a multiple of 2^-44, so every product and sum of the extended form is exact (w*a,
// (1-w)*b and their sum need at most 32, 52 and 52 bits), and so is b + w*(a-b) in double:
// both are the same exact value, rounded to even alike. The double forms round with the
// processor's default mode, to nearest with halves to even, which the program never changes.
// FastBlendWeight answers whether w qualifies.
inline bool FastBlendWeight(float w) { return w == 0 || (w >= 0x1p-21f && w <= 1); }

// Round(v) to even for 0 <= v < 2^31 exactly representable: adding 1.5 * 2^52 leaves the
// rounded value in the low bits of the sum.
inline std::uint32_t RoundSmall(double v) {
  static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double");
  const double shifted = v + 0x1.8p52;
  std::uint64_t bits;
  std::memcpy(&bits, &shifted, 8);
  return static_cast<std::uint32_t>(bits);
}

inline TColor BlendFast(TColor c1, TColor c2, double w) {
  const int r1 = int(c1 & 0xFF), g1 = int((c1 >> 8) & 0xFF), b1 = int(c1 >> 16);
  const int r2 = int(c2 & 0xFF), g2 = int((c2 >> 8) & 0xFF), b2 = int(c2 >> 16);
  return RoundSmall(r2 + w * (r1 - r2)) | RoundSmall(g2 + w * (g1 - g2)) << 8 |
         RoundSmall(b2 + w * (b1 - b2)) << 16;
}

}  // namespace qx::engine
