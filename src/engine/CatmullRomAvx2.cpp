// The spline sampling's AVX2 form, compiled with those instructions enabled: four samples a
// lane group, each lane computing what the plain form computes for its sample; the SSE2 and
// plain forms finish the samples left over. Being built for a wider processor than the rest,
// this file calls no inline function of another file (a copy of it could be the one linked
// in): only intrinsics, its own functions and other files' out-of-line ones.
#include <immintrin.h>

#include "engine/CatmullRomForms.h"

namespace qx::engine {

namespace {

double Magnitude(double c) { return c < 0 ? -c : c; }

}  // namespace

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
  for (int i = from; i < count; i += 4) {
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
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_sub_pd(hi, lo), _mm256_set1_pd(1e300), _CMP_LT_OQ));
    const __m128 f = _mm256_cvtpd_ps(lo);
    const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(f), _mm_castps_si128(_mm256_cvtpd_ps(hi)));
    const int certain = _mm256_movemask_pd(ok) & _mm_movemask_ps(_mm_castsi128_ps(same));
    if (left >= 4) {
      _mm_storeu_ps(Q + i, f);
      for (unsigned rest = ~unsigned(certain) & 15u; rest != 0; rest &= rest - 1) {
        EvaluateOne(g, P, Q, i + __builtin_ctz(rest));
      }
    } else {
      alignas(16) float lanes4[4];
      _mm_store_ps(lanes4, f);
      for (int lane = 0; lane < left; ++lane) {
        if (certain & (1 << lane)) {
          Q[i + lane] = lanes4[lane];
        } else {
          EvaluateOne(g, P, Q, i + lane);
        }
      }
    }
  }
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

}  // namespace qx::engine
