#include "engine/LineResample.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/EngineMath.h"
#include "engine/MeshWarpUnit.h"
#include "platform/Exceptions.h"
#include "platform/Numerics.h"
#include "platform/PlatformMessages.h"

namespace qx::engine {

namespace {

// U[x] = the segment of output position x: starting from u = 0 and carrying over from one x
// to the next, u advances while map[u + 1] < x, stopping at the last segment len - 2.
// Where map[1..len-2] does not decrease, that is the number of those elements below x, or
// the last i whose element lies below x: element i lies below every x >= first[i] =
// floor(map[i]) + 1 (clamped to 0..len), and first[] does not decrease either. Each i
// writes itself over the positions first[i] .. first[i] + kRunWidth - 1 in order, later
// ones overwriting earlier ones; that covers every position when no two successive starts
// (0 before the first, len after the last) lie more than kRunWidth apart. Otherwise the
// last i written at each position is carried forward to the positions after it.
void Segments(const Tier& tier, const float* map, int len, int* U, int* first) {
  const int lastSegment = len - 2;
  // A lone inner element that is a NaN lies below no x.
  const bool ordered = lastSegment == 1 ? map[1] == map[1] : tier.MapOrdered(map, len, 2);
  if (ordered) {
    tier.SegmentStarts(map, len, first, 1);
    first[0] = 0;
    first[lastSegment + 1] = len;
    if (!tier.WideStep(first, len, 1)) {  // U holds len + kRunWidth elements
      tier.FillRuns(first, lastSegment, U);
      return;
    }
    std::fill(U, U + len, 0);
    for (int k = 1; k <= lastSegment; ++k) {
      if (first[k] < len) U[first[k]] = k;
    }
    int carried = 0;
    for (int x = 0; x < len; ++x) U[x] = carried = std::max(carried, U[x]);
    return;
  }
  int u = 0;
  float xf = 0.0f;  // x as a float: whole numbers, exact
  for (int x = 0; x < len; ++x, xf += 1.0f) {
    while (u < lastSegment && map[u + 1] < xf) ++u;
    U[x] = u;
  }
}

// The walk over the input and the output together (len >= 2). Between two closed outputs it
// steps through the input while the part of the current step still to cross (s) is less
// than the distance to the next output boundary (d); at each closed output it records the
// two input elements it lies between and the weight s, which the tier's blend turns into
// out[0..len-2]. Every new s and d is a float. out[len-1] takes in[len-1], and once the
// input is used up the remaining outputs take its last element too. A line where some d
// taken from G is negative or infinite is first replayed by CheckWalk, which raises the
// faults of its floats and blends.
void Walk(const Tier& tier, const TColor* in, int len, const float* G, LineScratch& w, TColor* out) {
  TColor* L = w.left.data();
  TColor* R = w.right.data();
  float* S = w.S.data();
  float s = 1.0f;
  float d = G[1];
  float least = d;  // the least d taken from G
  int k = 1;  // the input element on the right
  TColor cl = in[0], cr = in[1];
  int o = 0;
  bool exhausted = false;
  for (; o < len - 1 && !exhausted; ++o) {
    while (s < d) {
      if (k + 1 >= len) {
        exhausted = true;
        break;
      }
      d = d - s;
      s = 1.0f;
      cl = cr;
      cr = in[++k];
    }
    if (exhausted) break;
    L[o] = cl;
    R[o] = cr;
    S[o] = s;
    s = s - d;
    if (o + 2 != len) d = G[o + 2] - G[o + 1];
    least = least < d ? least : d;  // one minss
  }
  if (!(least >= 0 && d <= FLT_MAX)) CheckWalk(in, 1, len, G, 1);
  tier.BlendOutputs(L, R, S, o, out, 0);
  std::fill(out + o, out + len - 1, in[len - 1]);
  out[len - 1] = in[len - 1];
}

}  // namespace

// A line whose every d taken from G is neither negative nor infinite keeps s within [0, 1]
// and d at or above 0: none of its blends raises and no s or d overflows. A d taken from G
// that overflows to +infinity steps until the input is used up, and is still infinite there.
// The walks look for both, and leave such lines to this replay of the method's walk.
void CheckWalk(const TColor* in, std::size_t stride, int len, const float* G, std::size_t gStride) {
  auto stored = [](float v) {
    if (std::isinf(v)) throw EOverflow(msg::Overflow);  // of two finite floats: an overflow
    return v;
  };
  float s = 1.0f;
  float d = G[gStride];
  int k = 1;
  TColor cl = in[0], cr = in[stride];
  for (int o = 0; o < len - 1;) {
    if (!(s >= 0 && s <= 1)) BlendExact(cl, cr, Store48(s));  // within [0, 1] it raises nothing
    if (s < d) {
      if (k + 1 >= len) return;  // the input used up: Walk stops
      d = stored(d - s);
      s = 1.0f;
      cl = cr;
      cr = in[std::size_t(++k) * stride];
    } else {
      s = stored(s - d);
      if (o + 2 != len) d = stored(G[std::size_t(o + 2) * gStride] - G[std::size_t(o + 1) * gStride]);
      ++o;
    }
  }
}

void InversePositions(const Tier& tier, const float* map, int len, float* G, int* U, int* first) {
  Segments(tier, map, len, U, first);
  tier.InversePositions(map, len, G, U, 0);
}

void Resample(const Tier& tier, const TColor* in, int len, const float* map, LineScratch& w, TColor* out) {
  if (len <= 0) return;
  if (len == 1) {
    out[0] = in[0];
    return;
  }
  InversePositions(tier, map, len, w.G.data(), w.U.data(), w.first.data());
  Walk(tier, in, len, w.G.data(), w, out);
}

// G[x] = the input position that output position x comes from: u + (x - map[u]) /
// (map[u+1] - map[u]) in extended precision, stored as float, with u the last segment whose
// right end lies at or beyond x. The scan stops at the last segment, which extrapolates
// when the map stops short.
float InverseExtended(const float* map, int u, int x) {
  const Extended num = Extended(x) - map[u];
  const Extended den = Extended(map[u + 1]) - map[u];
  return StoreSingle(Extended(u) + Divide(num, den));
}

// Where a lane qualifies (colours with a zero top byte, weights 0 or in [2^-21, 1], which
// 48-bit reals hold exactly) the double blend, otherwise the extended form.
TColor BlendOne(TColor c1, TColor c2, float s) {
  const bool ok = FastBlendWeight(s) && ((c1 | c2) >> 24) == 0;
  return ok ? BlendFast(c1, c2, s) : BlendExact(c1, c2, Store48(s));
}

// map[i] >= map[i - 1] for i = from..len-2 (false on NaN).
bool MapOrderedPlain(const float* map, int len, int from) {
  bool ordered = true;
  for (int i = from; i <= len - 2; ++i) ordered &= map[i] >= map[i - 1];
  return ordered;
}

// first[k] = floor(map[k]) + 1, clamped to 0..len, for k = from..len-2 (no NaN among them).
void SegmentStartsPlain(const float* map, int len, int* first, int from) {
  for (int k = from; k <= len - 2; ++k) {
    const double at = std::min(std::max(double(map[k]) + 1.0, 0.0), double(len));
    first[k] = static_cast<int>(at);
  }
}

// Some step first[k] - first[k - 1], k = from..len-1, wider than kRunWidth.
bool WideStepPlain(const int* first, int len, int from) {
  bool wide = false;
  for (int k = from; k <= len - 1; ++k) wide |= first[k] - first[k - 1] > kRunWidth;
  return wide;
}

// Writes k over U[first[k] .. first[k] + kRunWidth - 1] for k = 0..lastSegment in order.
void FillRunsPlain(const int* first, int lastSegment, int* U) {
  for (int k = 0; k <= lastSegment; ++k) std::fill_n(U + first[k], kRunWidth, k);
}

// In double: num, den and q carry relative errors of at most 2^-53, 2^-53 and 3*2^-53, the
// sum another 2^-53 of itself, the extended form far less; where the double result is clear
// of float rounding boundaries by slack = (|q| + |g|) * 2^-50, both round alike (SafeFloat).
// Other positions, and flat map steps, take the extended form.
void InversePositionsPlain(const float* map, int len, float* G, const int* U, int from) {
  for (int x = from; x < len; ++x) {
    const int u = U[x];
    const double left = map[u], right = map[u + 1];
    const double q = (double(x) - left) / (right - left);
    const double g = double(u) + q;
    float f;
    G[x] = SafeFloat(g, (std::fabs(q) + std::fabs(g)) * 0x1p-50, f) ? f : InverseExtended(map, u, x);
  }
}

// out[o] = lerpColor(L[o], R[o], Real48(S[o])) for o = from..count-1.
void BlendOutputsPlain(const TColor* L, const TColor* R, const float* S, int count, TColor* out, int from) {
  for (int o = from; o < count; ++o) out[o] = BlendOne(L[o], R[o], S[o]);
}

// out[x] = the pixel of bytes B, G, R at bgr + 3x.
void ReadRow24Plain(const std::uint8_t* bgr, int count, TColor* out) {
  for (int x = 0; x < count; ++x, bgr += 3) out[x] = RGB(bgr[2], bgr[1], bgr[0]);
}

// The bytes B, G, R of in[x] at bgr + 3x.
void WriteRow24Plain(const TColor* in, int count, std::uint8_t* bgr) {
  for (int x = 0; x < count; ++x, bgr += 3) {
    bgr[0] = std::uint8_t(in[x] >> 16);
    bgr[1] = std::uint8_t(in[x] >> 8);
    bgr[2] = std::uint8_t(in[x]);
  }
}

}  // namespace qx::engine

namespace qx {

TColor lerpColor(TColor c1, TColor c2, Real48 w) { return engine::BlendExact(c1, c2, w); }

void resampleLine(const TColor* in, int len, const float* map, TColor* out) {
  engine::LineScratch scratch(static_cast<std::size_t>(std::max(len, 0)));
  engine::Resample(engine::ActiveTier(), in, len, map, scratch, out);
}

}  // namespace qx
