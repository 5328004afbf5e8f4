// The spline sampling's AVX2 form, compiled with those instructions enabled: four samples a
// lane group, each lane computing what the plain form computes for its sample; the SSE2 and
// plain forms finish the samples left over. Being built for a wider processor than the rest,
// this file calls no inline function of another file (a copy of it could be the one linked
// in): only intrinsics, its own functions and other files' out-of-line ones.
#include <immintrin.h>

#include <cstdint>

#include "engine/CatmullRomForms.h"

namespace qx::engine {

namespace {

// The scalar steps of the segment set-up on four lanes: each answers its lanes' values and
// clears in ok the lanes where the plain form answers false.
using V = __m256d;

[[gnu::always_inline]] inline V And(V a, V b) { return _mm256_and_pd(a, b); }
[[gnu::always_inline]] inline V Negated(V a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }

// ExactDifference.
[[gnu::always_inline]] inline V Difference(V a, V b, V& ok) {
  const V x = _mm256_sub_pd(a, b);
  const V z = _mm256_sub_pd(x, a);
  const V err = _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(x, z)), _mm256_sub_pd(Negated(b), z));
  ok = And(ok, _mm256_cmp_pd(err, _mm256_setzero_pd(), _CMP_EQ_OQ));
  return x;
}

[[gnu::always_inline]] inline V NonZero(V d, V ok) { return And(ok, _mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_NEQ_UQ)); }

// StoredFloat of floats held as doubles.
[[gnu::always_inline]] inline V Stored(V f, V& ok) {
  const V a = _mm256_and_pd(f, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
  const V zero = _mm256_cmp_pd(f, _mm256_setzero_pd(), _CMP_EQ_OQ);
  const V inRange = And(_mm256_cmp_pd(a, _mm256_set1_pd(0x1p-128), _CMP_GE_OQ),
                        _mm256_cmp_pd(a, _mm256_set1_pd(0x1p126), _CMP_LT_OQ));
  ok = And(ok, _mm256_or_pd(zero, inRange));
  return _mm256_andnot_pd(zero, f);
}

// Store48AwayFromTies with the given margin.
[[gnu::always_inline]] inline V Store48(V d, long long margin, V& ok) {
  const __m256i bits = _mm256_castpd_si256(d);
  const __m256i signBit = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ull));
  const __m256i sign = _mm256_and_si256(bits, signBit);
  const __m256i magnitude = _mm256_andnot_si256(signBit, bits);
  const __m256i zero = _mm256_cmpeq_epi64(magnitude, _mm256_setzero_si256());
  const __m256i inRange =
      _mm256_and_si256(_mm256_cmpgt_epi64(magnitude, _mm256_set1_epi64x((1023ll - 127) << 52)),
                       _mm256_cmpgt_epi64(_mm256_set1_epi64x((1023ll + 125) << 52), magnitude));
  const __m256i below = _mm256_and_si256(magnitude, _mm256_set1_epi64x(0x1FFF));
  const __m256i nearTie =
      _mm256_and_si256(_mm256_cmpgt_epi64(_mm256_add_epi64(below, _mm256_set1_epi64x(margin)),
                                          _mm256_set1_epi64x(0x0FFF)),
                       _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x1001 + margin), below));
  const __m256i good = _mm256_or_si256(zero, _mm256_andnot_si256(nearTie, inRange));
  ok = And(ok, _mm256_castsi256_pd(good));
  const __m256i up = _mm256_and_si256(_mm256_cmpgt_epi64(below, _mm256_set1_epi64x(0x1000)),
                                      _mm256_set1_epi64x(1 << 13));
  const __m256i rounded = _mm256_or_si256(
      _mm256_add_epi64(_mm256_andnot_si256(_mm256_set1_epi64x(0x1FFF), magnitude), up), sign);
  return _mm256_castsi256_pd(_mm256_andnot_si256(zero, rounded));
}

[[gnu::always_inline]] inline V Reciprocal(V d) { return _mm256_div_pd(_mm256_set1_pd(1.0), d); }

// The slope at the knot between lo and hi as KnotSlope takes it.
[[gnu::always_inline]] inline V Slope(V xLo, V xHi, V yLo, V yHi, V& ok) {
  const V dx = Difference(xHi, xLo, ok);
  ok = NonZero(dx, ok);
  const V w = Store48(Reciprocal(dx), 0, ok);
  const V dy = Difference(yHi, yLo, ok);
  return Store48(_mm256_mul_pd(dy, w), 0, ok);
}

}  // namespace

// Four intervals at a time, each lane computing what the plain form computes for its
// interval (both slopes of each lane its own).
void MakeSegmentsAvx2(const float* X, const float* Y, int n, int first, int last, SplineSegment* g, bool* ok) {
  for (int j = first; j <= last; j += 4) {
    // Knots j - 1 .. j + 6, each index held to 0..n-1.
    alignas(32) float xs[8], ys[8];
    const float* px = X + j - 1;
    const float* py = Y + j - 1;
    if (j < 1 || j + 6 > n - 1) {
      for (int i = 0; i < 8; ++i) {
        const int k = j - 1 + i < 0 ? 0 : j - 1 + i > n - 1 ? n - 1 : j - 1 + i;
        xs[i] = X[k], ys[i] = Y[k];
      }
      px = xs, py = ys;
    }
    auto at = [](const float* v, int offset) { return _mm256_cvtps_pd(_mm_loadu_ps(v + offset)); };
    const V xm = at(px, 0), x0 = at(px, 1), x1 = at(px, 2), x2 = at(px, 3);
    const V ym = at(py, 0), y0 = at(py, 1), y1 = at(py, 2), y2 = at(py, 3);
    V good = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const V start = Stored(x0, good), end = Stored(x1, good), c0 = Stored(y0, good);
    const V dx = Difference(end, start, good);
    good = NonZero(dx, good);
    const V w = Store48(Reciprocal(dx), 0, good);
    const V dy = Difference(y1, y0, good);
    const V c = Store48(_mm256_mul_pd(dy, w), 0, good);
    // The slopes at the interval's two knots (the neighbours held to the knots above).
    const V d0 = Slope(xm, x1, ym, y1, good);
    const V d1 = Slope(x0, x2, y0, y2, good);
    const V t1 = Difference(_mm256_mul_pd(c, _mm256_set1_pd(3)), _mm256_mul_pd(d0, _mm256_set1_pd(2)), good);
    const V t2 = Difference(t1, d1, good);
    const V c2 = Store48(_mm256_mul_pd(w, t2), 0, good);
    const V s1 = Difference(d0, _mm256_mul_pd(c, _mm256_set1_pd(2)), good);
    const V s2 = Difference(s1, Negated(d1), good);
    const V c3 = Store48(_mm256_mul_pd(_mm256_mul_pd(w, w), s2), 8, good);
    alignas(32) double lanes[5][4];
    _mm256_store_pd(lanes[0], start), _mm256_store_pd(lanes[1], c0), _mm256_store_pd(lanes[2], d0);
    _mm256_store_pd(lanes[3], c2), _mm256_store_pd(lanes[4], c3);
    const int mask = _mm256_movemask_pd(good);
    for (int lane = 0; lane < 4 && j + lane <= last; ++lane) {
      const bool answered = (mask >> lane) & 1;
      ok[j + lane - first] = answered;
      if (answered) {
        g[j + lane - first] = SplineSegment{lanes[0][lane], lanes[1][lane], lanes[2][lane], lanes[3][lane],
                                            lanes[4][lane]};
      }
    }
  }
}

// Four samples at a time, each lane as the SSE2 form computes it; the last lanes of a short
// group are masked off.
void EvaluateRunAvx2(const SplineSegment& g, const float* P, float* Q, int count, int from) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d start = _mm256_set1_pd(g.start), negStart = _mm256_set1_pd(-g.start);
  const __m256d c0 = _mm256_set1_pd(g.c0), c1 = _mm256_set1_pd(g.c1);
  const __m256d c2 = _mm256_set1_pd(g.c2), c3 = _mm256_set1_pd(g.c3);
  const __m256d a0 = _mm256_set1_pd(Magnitude(g.c0)), a1 = _mm256_set1_pd(Magnitude(g.c1));
  const __m256d a2 = _mm256_set1_pd(Magnitude(g.c2)), a3 = _mm256_set1_pd(Magnitude(g.c3));
  const __m256d zero = _mm256_setzero_pd();
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  // Lanes left undecided are finished after the loop (their samples untouched till then),
  // which keeps every constant above in a register.
  constexpr int kGroups = 64;
  std::uint8_t undecided[kGroups];
  int groups = 0, first = from;
  unsigned anyUndecided = 0;  // most runs leave none: then nothing is finished
  auto finish = [&] {
    if (anyUndecided != 0) FinishUndecided(g, P, Q, first, 4, undecided, groups);
    anyUndecided = 0;
  };
  for (int i = from; i < count; i += 4) {
    if (groups == kGroups) {
      finish();
      groups = 0, first = i;
    }
    const int left = count - i;
    const __m128 p4 = left >= 4 ? _mm_loadu_ps(P + i)
                                : _mm_maskload_ps(P + i, _mm_cmpgt_epi32(_mm_set1_epi32(left), lanes));
    const __m256d p = _mm256_cvtps_pd(p4);
    // t = Real48(p - start) by the double route, where the difference is exact and in range.
    const __m256d x = _mm256_sub_pd(p, start);
    const __m256d z = _mm256_sub_pd(x, p);
    const __m256d err = _mm256_add_pd(_mm256_sub_pd(p, _mm256_sub_pd(x, z)), _mm256_sub_pd(negStart, z));
    const __m256d ax = _mm256_and_pd(x, magnitude);
    const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(ax, _mm256_set1_pd(0x1p-128), _CMP_GE_OQ),
                                          _mm256_cmp_pd(ax, _mm256_set1_pd(0x1p126), _CMP_LT_OQ));
    __m256d ok = _mm256_and_pd(_mm256_cmp_pd(err, zero, _CMP_EQ_OQ),
                               _mm256_or_pd(inRange, _mm256_cmp_pd(x, zero, _CMP_EQ_OQ)));
    // 40 bits, halves away from zero: add half a unit of the 40th bit, cut below it.
    const __m256i bits = _mm256_add_epi64(_mm256_castpd_si256(x), _mm256_set1_epi64x(1 << 12));
    const __m256d t = _mm256_castsi256_pd(_mm256_and_si256(bits, _mm256_set1_epi64x(~0x1FFFll)));
    const __m256d at = _mm256_and_pd(t, magnitude);
    __m256d h = _mm256_add_pd(_mm256_mul_pd(c3, t), c2);
    h = _mm256_add_pd(_mm256_mul_pd(h, t), c1);
    h = _mm256_add_pd(_mm256_mul_pd(h, t), c0);
    __m256d bound = _mm256_add_pd(_mm256_mul_pd(a3, at), a2);
    bound = _mm256_add_pd(_mm256_mul_pd(bound, at), a1);
    bound = _mm256_add_pd(_mm256_mul_pd(bound, at), a0);
    // SafeFloat: both ends of h -+ 3 * slack, slack = bound * 2^-49, round to one float.
    const __m256d spread = _mm256_mul_pd(bound, _mm256_set1_pd(3 * 0x1p-49));
    const __m256d lo = _mm256_sub_pd(h, spread), hi = _mm256_add_pd(h, spread);
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(bound, _mm256_set1_pd(0x1p127), _CMP_LT_OQ));  // never an overflow
    const __m128 f = _mm256_cvtpd_ps(lo);
    const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(f), _mm_castps_si128(_mm256_cvtpd_ps(hi)));
    const int certain = _mm256_movemask_pd(ok) & _mm_movemask_ps(_mm_castsi128_ps(same));
    const int inRow = left >= 4 ? 15 : (1 << left) - 1;
    if (certain == 15 && left >= 4) {
      _mm_storeu_ps(Q + i, f);
    } else {
      alignas(16) float lanes4[4];
      _mm_store_ps(lanes4, f);
      for (int lane = 0; lane < 4; ++lane) {
        if (certain & inRow & (1 << lane)) Q[i + lane] = lanes4[lane];
      }
    }
    anyUndecided |= undecided[groups++] = std::uint8_t(inRow & ~certain);
  }
  finish();
}

// Eight samples at a time; the plain form finishes.
int RunEndAvx2(const float* P, int from, int m, int direction, float end) {
  const __m256 e = _mm256_set1_ps(end);
  int k = from;
  for (; k + 8 <= m; k += 8) {
    const __m256 p = _mm256_loadu_ps(P + k);
    const __m256 beyond = direction > 0 ? _mm256_cmp_ps(p, e, _CMP_GT_OQ) : _mm256_cmp_ps(p, e, _CMP_LT_OQ);
    if (const int lanes = _mm256_movemask_ps(beyond); lanes != 0) return k + __builtin_ctz(unsigned(lanes));
  }
  return RunEndPlain(P, k, m, direction, end);
}

// Consecutive whole numbers, four at a time, as EvaluateWholeAvx512 takes them (see there);
// other runs take EvaluateRunAvx2.
void EvaluateWholeAvx2(const SplineSegment& g, const float* P, float* Q, int count, int from) {
  if (!WholeRunExact(g, P, count, from)) {
    EvaluateRunAvx2(g, P, Q, count, from);
    return;
  }
  const double p0 = P[from];
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d start = _mm256_set1_pd(g.start);
  const __m256d c0 = _mm256_set1_pd(g.c0), c1 = _mm256_set1_pd(g.c1);
  const __m256d c2 = _mm256_set1_pd(g.c2), c3 = _mm256_set1_pd(g.c3);
  // The bound's magnitudes by clearing the sign bits, as EvaluateWholeAvx512 takes them.
  const __m256d a0 = _mm256_and_pd(c0, magnitude), a1 = _mm256_and_pd(c1, magnitude);
  const __m256d a2 = _mm256_and_pd(c2, magnitude), a3 = _mm256_and_pd(c3, magnitude);
  const __m256i half = _mm256_set1_epi64x(1 << 12), cut = _mm256_set1_epi64x(~0x1FFFll);
  const __m256d huge = _mm256_set1_pd(0x1p127);  // a bound below it is never an overflow
  __m256d p = _mm256_add_pd(_mm256_set1_pd(p0), _mm256_setr_pd(0, 1, 2, 3));
  constexpr int kGroups = 64;
  std::uint8_t undecided[kGroups];
  int groups = 0, first = from;
  unsigned anyUndecided = 0;  // most runs leave none: then nothing is finished
  auto finish = [&] {
    if (anyUndecided != 0) FinishUndecided(g, P, Q, first, 4, undecided, groups);
    anyUndecided = 0;
  };
  for (int i = from; i < count; i += 4, p = _mm256_add_pd(p, _mm256_set1_pd(4))) {
    if (groups == kGroups) {
      finish();
      groups = 0, first = i;
    }
    const int left = count - i;
    const __m256i bits = _mm256_add_epi64(_mm256_castpd_si256(_mm256_sub_pd(p, start)), half);
    const __m256d t = _mm256_castsi256_pd(_mm256_and_si256(bits, cut));
    __m256d h = _mm256_add_pd(_mm256_mul_pd(c3, t), c2);
    h = _mm256_add_pd(_mm256_mul_pd(h, t), c1);
    h = _mm256_add_pd(_mm256_mul_pd(h, t), c0);
    const __m256d at = _mm256_and_pd(t, magnitude);
    __m256d bound = _mm256_add_pd(_mm256_mul_pd(a3, at), a2);
    bound = _mm256_add_pd(_mm256_mul_pd(bound, at), a1);
    bound = _mm256_add_pd(_mm256_mul_pd(bound, at), a0);
    const __m256d spread = _mm256_mul_pd(bound, _mm256_set1_pd(3 * 0x1p-49));
    const __m256d lo = _mm256_sub_pd(h, spread), hi = _mm256_add_pd(h, spread);
    const int finite = _mm256_movemask_pd(_mm256_cmp_pd(bound, huge, _CMP_LT_OQ));
    const __m128 f = _mm256_cvtpd_ps(lo);
    const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(f), _mm_castps_si128(_mm256_cvtpd_ps(hi)));
    const int inRow = left >= 4 ? 15 : (1 << left) - 1;
    const int certain = finite & _mm_movemask_ps(_mm_castsi128_ps(same)) & inRow;
    if (certain == 15) {
      _mm_storeu_ps(Q + i, f);
    } else {
      alignas(16) float lanes4[4];
      _mm_store_ps(lanes4, f);
      for (int lane = 0; lane < 4; ++lane) {
        if (certain & (1 << lane)) Q[i + lane] = lanes4[lane];
      }
    }
    anyUndecided |= undecided[groups++] = std::uint8_t(inRow & ~certain);
  }
  finish();
}

}  // namespace qx::engine
