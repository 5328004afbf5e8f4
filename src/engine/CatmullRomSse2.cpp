// The spline sampling's SSE2 forms: each lane computes what the plain form computes for its
// sample, and the plain form finishes the samples left over.
#include <emmintrin.h>

#include "engine/CatmullRomForms.h"

namespace qx::engine {

// Two lanes of the sampling: t = Real48(p - start) by the double route and the cubic in
// double. Sets f to the two floats and answers a two-bit mask of the lanes whose float is
// certain (the route is exact, the bound below 2^127 and SafeFloat holds).
namespace {

struct Lanes {
  __m128d start, negStart, c0, c1, c2, c3, a0, a1, a2, a3;
};

inline int EvaluatePair(const Lanes& k, __m128d p, __m128& f) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128d x = _mm_sub_pd(p, k.start);
  const __m128d z = _mm_sub_pd(x, p);
  const __m128d err = _mm_add_pd(_mm_sub_pd(p, _mm_sub_pd(x, z)), _mm_sub_pd(k.negStart, z));
  const __m128d ax = _mm_and_pd(x, magnitude);
  const __m128d zero = _mm_setzero_pd();
  __m128d ok = _mm_cmpeq_pd(err, zero);
  const __m128d inRange = _mm_and_pd(_mm_cmpge_pd(ax, _mm_set1_pd(0x1p-128)),
                                     _mm_cmplt_pd(ax, _mm_set1_pd(0x1p126)));
  ok = _mm_and_pd(ok, _mm_or_pd(inRange, _mm_cmpeq_pd(x, zero)));
  // 40 bits, halves away from zero: add half a unit of the 40th bit, cut below it.
  const __m128i bits = _mm_add_epi64(_mm_castpd_si128(x), _mm_set1_epi64x(1 << 12));
  const __m128d t = _mm_castsi128_pd(_mm_and_si128(bits, _mm_set1_epi64x(~0x1FFFll)));
  const __m128d at = _mm_and_pd(t, magnitude);
  __m128d h = _mm_add_pd(_mm_mul_pd(k.c3, t), k.c2);
  h = _mm_add_pd(_mm_mul_pd(h, t), k.c1);
  h = _mm_add_pd(_mm_mul_pd(h, t), k.c0);
  __m128d bound = _mm_add_pd(_mm_mul_pd(k.a3, at), k.a2);
  bound = _mm_add_pd(_mm_mul_pd(bound, at), k.a1);
  bound = _mm_add_pd(_mm_mul_pd(bound, at), k.a0);
  // SafeFloat: both ends of h -+ 3 * slack, slack = bound * 2^-49, round to one float.
  const __m128d spread = _mm_mul_pd(bound, _mm_set1_pd(3 * 0x1p-49));
  const __m128d lo = _mm_sub_pd(h, spread), hi = _mm_add_pd(h, spread);
  // Below 2^127 the float is never an overflow (the extended form raises that).
  ok = _mm_and_pd(ok, _mm_cmplt_pd(bound, _mm_set1_pd(0x1p127)));
  f = _mm_cvtpd_ps(lo);
  const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(f), _mm_castps_si128(_mm_cvtpd_ps(hi)));
  return _mm_movemask_pd(ok) & _mm_movemask_ps(_mm_castsi128_ps(same));
}

}  // namespace

// Samples by pairs where both floats are certain, one at a time otherwise.
void EvaluateRunSse2(const SplineSegment& g, const float* P, float* Q, int count, int from) {
  Lanes k;
  const double c0 = g.c0, c1 = g.c1, c2 = g.c2, c3 = g.c3;
  const double a0 = c0 < 0 ? -c0 : c0, a1 = c1 < 0 ? -c1 : c1;
  const double a2 = c2 < 0 ? -c2 : c2, a3 = c3 < 0 ? -c3 : c3;
  k.start = _mm_set1_pd(g.start);
  k.negStart = _mm_set1_pd(-g.start);
  k.c0 = _mm_set1_pd(c0), k.c1 = _mm_set1_pd(c1), k.c2 = _mm_set1_pd(c2), k.c3 = _mm_set1_pd(c3);
  k.a0 = _mm_set1_pd(a0), k.a1 = _mm_set1_pd(a1), k.a2 = _mm_set1_pd(a2), k.a3 = _mm_set1_pd(a3);
  int i = from;
  for (; i + 2 <= count; i += 2) {
    const __m128 pf = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P + i)));
    const __m128d p = _mm_cvtps_pd(pf);
    __m128 f;
    const int ok = EvaluatePair(k, p, f);
    if (ok == 3) {
      _mm_storel_pi(reinterpret_cast<__m64*>(Q + i), f);
      continue;
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, f);
    for (int lane = 0; lane < 2; ++lane) {
      if (ok & (1 << lane)) {
        Q[i + lane] = lanes[lane];
      } else {
        EvaluateOne(g, P, Q, i + lane);
      }
    }
  }
  EvaluateRunPlain(g, P, Q, count, i);
}

// Four samples at a time.
int RunEndSse2(const float* P, int from, int m, int direction, float end) {
  const __m128 e = _mm_set1_ps(end);
  int k = from;
  for (; k + 4 <= m; k += 4) {
    const __m128 p = _mm_loadu_ps(P + k);
    const int beyond = _mm_movemask_ps(direction > 0 ? _mm_cmpgt_ps(p, e) : _mm_cmplt_ps(p, e));
    if (beyond != 0) return k + __builtin_ctz(unsigned(beyond));
  }
  return RunEndPlain(P, k, m, direction, end);
}

}  // namespace qx::engine
