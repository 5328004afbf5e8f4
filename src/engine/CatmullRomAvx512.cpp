// The spline sampling's AVX-512 forms (F, VL, DQ, BW), compiled with those instructions
// enabled: each lane computes what the plain form computes for its sample, which finishes the
// lanes left undecided. Being built for a wider processor than the rest, this file calls no
// inline function of another file (a copy of it could be the one linked in): only
// intrinsics, its own functions and other files' out-of-line ones.
#include <immintrin.h>

#include <cstdint>

#include "engine/CatmullRomForms.h"

namespace qx::engine {

namespace {

double Magnitude(double c) { return c < 0 ? -c : c; }

}  // namespace

// Eight samples at a time, each lane as the SSE2 form computes it; the last lanes of a short
// block are masked off.
void EvaluateRunAvx512(const SplineSegment& g, const float* P, float* Q, int count, int from) {
  const __m512d magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(0x7FFFFFFFFFFFFFFF));
  const __m512d start = _mm512_set1_pd(g.start), negStart = _mm512_set1_pd(-g.start);
  const __m512d c0 = _mm512_set1_pd(g.c0), c1 = _mm512_set1_pd(g.c1);
  const __m512d c2 = _mm512_set1_pd(g.c2), c3 = _mm512_set1_pd(g.c3);
  const __m512d a0 = _mm512_set1_pd(Magnitude(g.c0)), a1 = _mm512_set1_pd(Magnitude(g.c1));
  const __m512d a2 = _mm512_set1_pd(Magnitude(g.c2)), a3 = _mm512_set1_pd(Magnitude(g.c3));
  const __m512d zero = _mm512_setzero_pd();
  // Lanes left undecided are finished after the loop (their samples untouched till then),
  // which keeps every constant above in a register.
  constexpr int kGroups = 64;
  std::uint8_t undecided[kGroups];
  int groups = 0, first = from;
  auto finish = [&] { FinishUndecided(g, P, Q, first, 8, undecided, groups); };
  for (int i = from; i < count; i += 8) {
    if (groups == kGroups) {
      finish();
      groups = 0, first = i;
    }
    const int left = count - i;
    const __mmask8 lanes = left >= 8 ? __mmask8(0xFF) : __mmask8((1u << left) - 1);
    const __m512d p = _mm512_maskz_cvtps_pd(lanes, _mm256_maskz_loadu_ps(lanes, P + i));
    const __m512d x = _mm512_sub_pd(p, start);
    const __m512d z = _mm512_sub_pd(x, p);
    const __m512d err = _mm512_add_pd(_mm512_sub_pd(p, _mm512_sub_pd(x, z)), _mm512_sub_pd(negStart, z));
    const __m512d ax = _mm512_and_pd(x, magnitude);
    __mmask8 ok = _mm512_cmp_pd_mask(err, zero, _CMP_EQ_OQ);
    const __mmask8 inRange = _mm512_cmp_pd_mask(ax, _mm512_set1_pd(0x1p-128), _CMP_GE_OQ) &
                             _mm512_cmp_pd_mask(ax, _mm512_set1_pd(0x1p126), _CMP_LT_OQ);
    ok &= inRange | _mm512_cmp_pd_mask(x, zero, _CMP_EQ_OQ);
    const __m512i bits = _mm512_add_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64(1 << 12));
    const __m512d t = _mm512_castsi512_pd(_mm512_and_si512(bits, _mm512_set1_epi64(~0x1FFFll)));
    const __m512d at = _mm512_and_pd(t, magnitude);
    __m512d h = _mm512_add_pd(_mm512_mul_pd(c3, t), c2);
    h = _mm512_add_pd(_mm512_mul_pd(h, t), c1);
    h = _mm512_add_pd(_mm512_mul_pd(h, t), c0);
    __m512d bound = _mm512_add_pd(_mm512_mul_pd(a3, at), a2);
    bound = _mm512_add_pd(_mm512_mul_pd(bound, at), a1);
    bound = _mm512_add_pd(_mm512_mul_pd(bound, at), a0);
    const __m512d spread = _mm512_mul_pd(bound, _mm512_set1_pd(3 * 0x1p-49));
    const __m512d lo = _mm512_sub_pd(h, spread), hi = _mm512_add_pd(h, spread);
    ok &= _mm512_cmp_pd_mask(_mm512_sub_pd(hi, lo), _mm512_set1_pd(1e300), _CMP_LT_OQ);
    const __m256 f = _mm512_maskz_cvtpd_ps(lanes, lo);
    ok &= _mm256_cmpeq_epi32_mask(_mm256_castps_si256(f), _mm256_castps_si256(_mm512_maskz_cvtpd_ps(lanes, hi)));
    ok &= lanes;
    _mm256_mask_storeu_ps(Q + i, ok, f);
    undecided[groups++] = std::uint8_t(lanes & ~ok);
  }
  finish();
}

// Samples that are consecutive whole numbers of magnitude at most 2^24 (the forms'
// evaluateWhole): where every p - start is exact and in the 48-bit range, the lanes skip that
// check. It is so for start zero, and for a float start of magnitude within [2^-5, 2^30]:
// p - start is then a multiple of min(1, start's last bit), below 2^53 of those, and lies
// within [2^-28, 2^31] unless zero. Each lane's bound is taken at the run's largest |t| (at
// one of its ends, t being monotonic in p), never smaller than its own, so a float found
// certain is the same one. Other runs take EvaluateRunAvx512.
void EvaluateWholeAvx512(const SplineSegment& g, const float* P, float* Q, int count, int from) {
  double spreadWidth;
  if (!WholeRunSpread(g, P, count, from, spreadWidth)) {
    EvaluateRunAvx512(g, P, Q, count, from);
    return;
  }
  const double p0 = P[from];
  const __m512d spread = _mm512_set1_pd(spreadWidth);
  const __m512d start = _mm512_set1_pd(g.start);
  const __m512d c0 = _mm512_set1_pd(g.c0), c1 = _mm512_set1_pd(g.c1);
  const __m512d c2 = _mm512_set1_pd(g.c2), c3 = _mm512_set1_pd(g.c3);
  const __m512i half = _mm512_set1_epi64(1 << 12), cut = _mm512_set1_epi64(~0x1FFFll);
  const __m512d huge = _mm512_set1_pd(1e300);
  __m512d p = _mm512_add_pd(_mm512_set1_pd(p0), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
  constexpr int kGroups = 64;
  std::uint8_t undecided[kGroups];
  int groups = 0, first = from;
  auto finish = [&] { FinishUndecided(g, P, Q, first, 8, undecided, groups); };
  for (int i = from; i < count; i += 8, p = _mm512_add_pd(p, _mm512_set1_pd(8))) {
    if (groups == kGroups) {
      finish();
      groups = 0, first = i;
    }
    const int left = count - i;
    const __mmask8 lanes = left >= 8 ? __mmask8(0xFF) : __mmask8((1u << left) - 1);
    const __m512i bits = _mm512_add_epi64(_mm512_castpd_si512(_mm512_sub_pd(p, start)), half);
    const __m512d t = _mm512_castsi512_pd(_mm512_and_si512(bits, cut));
    __m512d h = _mm512_add_pd(_mm512_mul_pd(c3, t), c2);
    h = _mm512_add_pd(_mm512_mul_pd(h, t), c1);
    h = _mm512_add_pd(_mm512_mul_pd(h, t), c0);
    const __m512d lo = _mm512_sub_pd(h, spread), hi = _mm512_add_pd(h, spread);
    __mmask8 ok = _mm512_cmp_pd_mask(_mm512_sub_pd(hi, lo), huge, _CMP_LT_OQ) & lanes;
    const __m256 f = _mm512_maskz_cvtpd_ps(lanes, lo);
    ok &= _mm256_cmpeq_epi32_mask(_mm256_castps_si256(f), _mm256_castps_si256(_mm512_maskz_cvtpd_ps(lanes, hi)));
    _mm256_mask_storeu_ps(Q + i, ok, f);
    undecided[groups++] = std::uint8_t(lanes & ~ok);
  }
  finish();
}

}  // namespace qx::engine
