#pragma once
// Arithmetic shared by the engine units: the 48-bit store on the hot paths and the
// channel blend of the mesh warp and the cross-dissolve. Internal to src/engine.
#include <cstdint>
#include <cstring>

#include "platform/Color.h"
#include "platform/Numerics.h"

namespace qx::engine {

// Real48::Store(v), without the library calls for the common case: a normal value whose
// rounded magnitude lies in [2^-128, 2^127). Zero, tiny, huge and non-finite values take
// Real48::Store (which flushes or raises).
inline Extended Store48(Extended v) {
  if (v == 0) return 0.0L;
  std::uint64_t m;
  std::uint16_t se;
  std::memcpy(&m, &v, 8);
  std::memcpy(&se, reinterpret_cast<const unsigned char*>(&v) + 8, 2);
  const unsigned e = se & 0x7FFFu;
  constexpr unsigned kBias = 16383;
  constexpr std::uint64_t kDropped = (std::uint64_t(1) << 24) - 1;  // 64 - 40 bits
  if (e < kBias - 128 || e > kBias + 126 || !(m >> 63)) return Real48::Store(v);
  if ((m & kDropped) == 0) return v;
  m += std::uint64_t(1) << 23;  // half a unit of the 40th bit: halves away from zero
  if (!(m >> 63)) {             // the significand carried out: next power of two
    if (e + 1 > kBias + 126) return Real48::Store(v);
    m = std::uint64_t(1) << 63;
    se = static_cast<std::uint16_t>(se + 1);
  }
  m &= ~kDropped;
  Extended r = 0;
  std::memcpy(&r, &m, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&r) + 8, &se, 2);
  return r;
}

// Real48::Store(a - b) for doubles a and b, without leaving the SSE registers when the
// difference is exact in double precision (then it is exact in extended precision too)
// and lies within the 48-bit range; other cases take the extended route.
inline Extended StoreDifference48(double a, double b) {
  const double x = a - b;
  const double z = x - a;  // two-sum: the rounding error of x, exactly
  const double err = (a - (x - z)) + (-b - z);
  if (err == 0) {
    if (x == 0) return 0.0L;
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
  return Store48(Extended(a) - Extended(b));
}

// float(v) for an extended-precision v known only as an approximation a with
// |v - a| <= slack and |a - exact| <= slack: answers true and sets out when every value within
// 2*slack of a rounds to the same float, false when a lies too near a rounding boundary
// (or out of the comfortable normal range) for the answer to be certain.
inline bool SafeFloat(double a, double slack, float& out) {
  const float f = static_cast<float>(a);
  std::uint32_t fb;
  std::memcpy(&fb, &f, 4);
  fb &= 0x7F800000u;
  if (fb < (27u << 23) || fb == 0x7F800000u) return false;
  // Half the smaller of the two ulps around f: the rounding boundaries lie at least this far.
  const std::uint32_t hb = fb - (25u << 23);
  float half;
  std::memcpy(&half, &hb, 4);
  const double gap = a - static_cast<double>(f);
  if ((gap < 0 ? -gap : gap) + 2 * slack < static_cast<double>(half)) {
    out = f;
    return true;
  }
  return false;
}

// Round(v) as a whole number, halves to even; a value no 64-bit integer holds (NaN, huge)
// raises "Invalid floating point operation" as the platform's rounding does.
std::int64_t RoundChannel(Extended v);

// The channel blend: per channel (red bits 0-7, green 8-15, blue = c >> 16)
// Round(w * k1 + (1 - w) * k2) in extended precision, recombined as
// red + green*256 + blue*65536 in 32-bit arithmetic, without clamping or masking.
TColor BlendExact(TColor c1, TColor c2, Extended w);

// The same blend in integer arithmetic, for colours whose top byte is 0 and weights w in
// {0} or [2^-29, 1]: there every product and sum of the extended form is exact, so both
// round the same exact value. FastBlendWeight answers whether w qualifies.
inline bool FastBlendWeight(float w) { return w == 0 || (w >= 0x1p-29f && w <= 1); }

// A qualifying weight as a whole multiple of 2^-52 (exact).
inline std::int64_t FixedWeight(float w) {
  return static_cast<std::int64_t>(static_cast<double>(w) * 0x1p52);
}

// Round((b * 2^52 + w52 * (a - b)) / 2^52), halves to even; a, b in 0..255.
inline std::uint32_t BlendChannelFixed(std::uint32_t a, std::uint32_t b, std::int64_t w52) {
  const std::int64_t num = (std::int64_t(b) << 52) + w52 * (std::int64_t(a) - std::int64_t(b));
  const std::int64_t q = num >> 52;
  const std::int64_t rem = num & ((std::int64_t(1) << 52) - 1);
  const std::int64_t half = std::int64_t(1) << 51;
  return static_cast<std::uint32_t>(q + ((rem > half) | ((rem == half) & (q & 1))));
}

inline TColor BlendFixed(TColor c1, TColor c2, std::int64_t w52) {
  return BlendChannelFixed(c1 & 0xFF, c2 & 0xFF, w52) |
         BlendChannelFixed((c1 >> 8) & 0xFF, (c2 >> 8) & 0xFF, w52) << 8 |
         BlendChannelFixed(c1 >> 16, c2 >> 16, w52) << 16;
}

}  // namespace qx::engine
