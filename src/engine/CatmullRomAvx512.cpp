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

// The scalar steps of the segment set-up on eight lanes, as MakeSegmentsAvx2 takes them on
// four: each answers its lanes' values and clears in ok the lanes where the plain form
// answers false.
using V = __m512d;
using M = __mmask8;

// ExactDifference.
[[gnu::always_inline]] inline V Difference(V a, V b, M& ok) {
  const V x = _mm512_sub_pd(a, b);
  const V z = _mm512_sub_pd(x, a);
  const V negB = _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(b), _mm512_set1_epi64(0x8000000000000000ll)));
  const V err = _mm512_add_pd(_mm512_sub_pd(a, _mm512_sub_pd(x, z)), _mm512_sub_pd(negB, z));
  ok &= _mm512_cmp_pd_mask(err, _mm512_setzero_pd(), _CMP_EQ_OQ);
  return x;
}

[[gnu::always_inline]] inline M NonZero(V d, M ok) { return ok & _mm512_cmp_pd_mask(d, _mm512_setzero_pd(), _CMP_NEQ_UQ); }

// StoredFloat of floats held as doubles.
[[gnu::always_inline]] inline V Stored(V f, M& ok) {
  const V a = _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(f), _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF)));
  const M zero = _mm512_cmp_pd_mask(f, _mm512_setzero_pd(), _CMP_EQ_OQ);
  const M inRange = _mm512_cmp_pd_mask(a, _mm512_set1_pd(0x1p-128), _CMP_GE_OQ) &
                    _mm512_cmp_pd_mask(a, _mm512_set1_pd(0x1p126), _CMP_LT_OQ);
  ok &= zero | inRange;
  return _mm512_maskz_mov_pd(M(~zero), f);
}

// Store48AwayFromTies with the given margin.
[[gnu::always_inline]] inline V Store48(V d, long long margin, M& ok) {
  const __m512i bits = _mm512_castpd_si512(d);
  const __m512i signBit = _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ull));
  const __m512i sign = _mm512_and_si512(bits, signBit);
  const __m512i magnitude = _mm512_and_si512(bits, _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF));
  const M zero = _mm512_cmpeq_epi64_mask(magnitude, _mm512_setzero_si512());
  const M inRange = _mm512_cmpgt_epi64_mask(magnitude, _mm512_set1_epi64((1023ll - 127) << 52)) &
                    _mm512_cmpgt_epi64_mask(_mm512_set1_epi64((1023ll + 125) << 52), magnitude);
  const __m512i below = _mm512_and_si512(magnitude, _mm512_set1_epi64(0x1FFF));
  const M nearTie = _mm512_cmpgt_epi64_mask(_mm512_add_epi64(below, _mm512_set1_epi64(margin)), _mm512_set1_epi64(0x0FFF)) &
                    _mm512_cmpgt_epi64_mask(_mm512_set1_epi64(0x1001 + margin), below);
  ok &= zero | M(inRange & ~nearTie);
  const __m512i up = _mm512_maskz_mov_epi64(_mm512_cmpgt_epi64_mask(below, _mm512_set1_epi64(0x1000)),
                                            _mm512_set1_epi64(1 << 13));
  const __m512i rounded = _mm512_or_si512(
      _mm512_add_epi64(_mm512_and_si512(magnitude, _mm512_set1_epi64(~0x1FFFll)), up), sign);
  return _mm512_castsi512_pd(_mm512_maskz_mov_epi64(M(~zero), rounded));
}

[[gnu::always_inline]] inline V Reciprocal(V d) { return _mm512_div_pd(_mm512_set1_pd(1.0), d); }

// The slope at the knot between lo and hi as KnotSlope takes it.
[[gnu::always_inline]] inline V Slope(V xLo, V xHi, V yLo, V yHi, M& ok) {
  const V dx = Difference(xHi, xLo, ok);
  ok = NonZero(dx, ok);
  const V w = Store48(Reciprocal(dx), 0, ok);
  const V dy = Difference(yHi, yLo, ok);
  return Store48(_mm512_mul_pd(dy, w), 0, ok);
}

}  // namespace

// Eight intervals at a time, each lane computing what the plain form computes for its
// interval, each knot's slope shared by the two intervals that meet there as there.
void MakeSegmentsAvx512(const float* X, const float* Y, int n, int first, int last, SplineSegment* g, bool* ok) {
  // Knots, each index held to 0..n-1, permuted out of the (at most sixteen) knots from base
  // on, read under a mask that stops at the last one: index k + lane for k from `from`.
  // (Masked forms throughout: GCC 12's unmasked ones warn of an uninitialised value that
  // they never read.)
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  struct Window {
    int base;
    __m512 x, y;
  };
  auto window = [&](int base) {
    const int held = n - base < 16 ? n - base : 16;
    const __mmask16 valid = __mmask16((1u << held) - 1);
    return Window{base, _mm512_maskz_loadu_ps(valid, X + base), _mm512_maskz_loadu_ps(valid, Y + base)};
  };
  auto knots = [&](const Window& w, __m512 v, int from) {
    __m512i k = _mm512_add_epi32(lane, _mm512_set1_epi32(from));
    k = _mm512_maskz_max_epi32(0xFFFF, k, _mm512_setzero_si512());
    k = _mm512_maskz_min_epi32(0xFFFF, k, _mm512_set1_epi32(n - 1));
    k = _mm512_sub_epi32(k, _mm512_set1_epi32(w.base));
    return _mm512_maskz_cvtps_pd(0xFF, _mm512_maskz_extractf32x8_ps(0xFF, _mm512_maskz_permutexvar_ps(0xFFFF, k, v), 0));
  };
  // The slopes at knots k..k+7 (KnotSlope: neighbours held to the knots), and in okS the
  // lanes where it answers. Each knot's slope is worked out once, for the two intervals
  // that meet there: the d0 of its own interval and the d1 of the one before.
  auto slopes = [&](int k, M& okS) {
    const Window w = window(k < 1 ? 0 : k - 1);
    okS = 0xFF;
    return Slope(knots(w, w.x, k - 1), knots(w, w.x, k + 1), knots(w, w.y, k - 1), knots(w, w.y, k + 1), okS);
  };
  M okNext;
  V next = slopes(first, okNext);
  for (int j = first; j <= last; j += 8) {
    const V d0 = next;
    const M ok0 = okNext;
    // Lane 7's d1 is the first slope of the next eight knots, which the next group starts with.
    if (j + 7 <= last) {
      next = slopes(j + 8, okNext);
    } else {
      next = _mm512_setzero_pd(), okNext = 0;
    }
    const V d1 = _mm512_castsi512_pd(
        _mm512_maskz_alignr_epi64(0xFF, _mm512_castpd_si512(next), _mm512_castpd_si512(d0), 1));
    const M ok1 = M((ok0 >> 1) | (okNext << 7));
    const Window at = window(j);
    const V x0 = knots(at, at.x, j), x1 = knots(at, at.x, j + 1);
    const V y0 = knots(at, at.y, j), y1 = knots(at, at.y, j + 1);
    M good = ok0 & ok1;
    const V start = Stored(x0, good), end = Stored(x1, good), c0 = Stored(y0, good);
    const V dx = Difference(end, start, good);
    good = NonZero(dx, good);
    const V w = Store48(Reciprocal(dx), 0, good);
    const V dy = Difference(y1, y0, good);
    const V c = Store48(_mm512_mul_pd(dy, w), 0, good);
    const V t1 = Difference(_mm512_mul_pd(c, _mm512_set1_pd(3)), _mm512_mul_pd(d0, _mm512_set1_pd(2)), good);
    const V t2 = Difference(t1, d1, good);
    const V c2 = Store48(_mm512_mul_pd(w, t2), 0, good);
    const V s1 = Difference(d0, _mm512_mul_pd(c, _mm512_set1_pd(2)), good);
    const V negD1 = _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(d1), _mm512_set1_epi64(0x8000000000000000ll)));
    const V s2 = Difference(s1, negD1, good);
    const V c3 = Store48(_mm512_mul_pd(_mm512_mul_pd(w, w), s2), 8, good);
    alignas(64) double lanes[5][8];
    _mm512_store_pd(lanes[0], start), _mm512_store_pd(lanes[1], c0), _mm512_store_pd(lanes[2], d0);
    _mm512_store_pd(lanes[3], c2), _mm512_store_pd(lanes[4], c3);
    for (int lane = 0; lane < 8 && j + lane <= last; ++lane) {
      const bool answered = (good >> lane) & 1;
      ok[j + lane - first] = answered;
      if (answered) {
        g[j + lane - first] = SplineSegment{lanes[0][lane], lanes[1][lane], lanes[2][lane], lanes[3][lane],
                                            lanes[4][lane]};
      }
    }
  }
}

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
  unsigned anyUndecided = 0;  // most runs leave none: then nothing is finished
  auto finish = [&] {
    if (anyUndecided != 0) FinishUndecided(g, P, Q, first, 8, undecided, groups);
    anyUndecided = 0;
  };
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
    ok &= _mm512_cmp_pd_mask(bound, _mm512_set1_pd(0x1p127), _CMP_LT_OQ);  // never an overflow
    const __m256 f = _mm512_maskz_cvtpd_ps(lanes, lo);
    ok &= _mm256_cmpeq_epi32_mask(_mm256_castps_si256(f), _mm256_castps_si256(_mm512_maskz_cvtpd_ps(lanes, hi)));
    ok &= lanes;
    _mm256_mask_storeu_ps(Q + i, ok, f);
    anyUndecided |= undecided[groups++] = std::uint8_t(lanes & ~ok);
  }
  finish();
}

// Samples that are consecutive whole numbers of magnitude at most 2^24 (the forms'
// evaluateWhole): where every p - start is exact and in the 48-bit range, the lanes skip that
// check. It is so for start zero, and for a float start of magnitude within [2^-5, 2^30]:
// p - start is then a multiple of min(1, start's last bit), below 2^53 of those, and lies
// within [2^-28, 2^31] unless zero. Each lane takes its own bound, as EvaluateRunAvx512
// does. Other runs take EvaluateRunAvx512.
void EvaluateWholeAvx512(const SplineSegment& g, const float* P, float* Q, int count, int from) {
  if (!WholeRunExact(g, P, count, from)) {
    EvaluateRunAvx512(g, P, Q, count, from);
    return;
  }
  const double p0 = P[from];
  const __m512d magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(0x7FFFFFFFFFFFFFFF));
  const __m512d start = _mm512_set1_pd(g.start);
  const __m512d c0 = _mm512_set1_pd(g.c0), c1 = _mm512_set1_pd(g.c1);
  const __m512d c2 = _mm512_set1_pd(g.c2), c3 = _mm512_set1_pd(g.c3);
  // The bound's magnitudes by clearing the sign bits: beside Magnitude's they differ only in
  // a zero's sign, which changes no bound but the sign of a zero one, and under a zero spread
  // lo and hi are h itself, or zeros of both signs (undecided), either way.
  const __m512d a0 = _mm512_and_pd(c0, magnitude), a1 = _mm512_and_pd(c1, magnitude);
  const __m512d a2 = _mm512_and_pd(c2, magnitude), a3 = _mm512_and_pd(c3, magnitude);
  const __m512i half = _mm512_set1_epi64(1 << 12), cut = _mm512_set1_epi64(~0x1FFFll);
  const __m512d huge = _mm512_set1_pd(0x1p127);  // a bound below it is never an overflow
  __m512d p = _mm512_add_pd(_mm512_set1_pd(p0), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
  constexpr int kGroups = 64;
  std::uint8_t undecided[kGroups];
  int groups = 0, first = from;
  unsigned anyUndecided = 0;  // most runs leave none: then nothing is finished
  auto finish = [&] {
    if (anyUndecided != 0) FinishUndecided(g, P, Q, first, 8, undecided, groups);
    anyUndecided = 0;
  };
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
    const __m512d at = _mm512_and_pd(t, magnitude);
    __m512d bound = _mm512_add_pd(_mm512_mul_pd(a3, at), a2);
    bound = _mm512_add_pd(_mm512_mul_pd(bound, at), a1);
    bound = _mm512_add_pd(_mm512_mul_pd(bound, at), a0);
    const __m512d spread = _mm512_mul_pd(bound, _mm512_set1_pd(3 * 0x1p-49));
    const __m512d lo = _mm512_sub_pd(h, spread), hi = _mm512_add_pd(h, spread);
    __mmask8 ok = _mm512_cmp_pd_mask(bound, huge, _CMP_LT_OQ) & lanes;
    const __m256 f = _mm512_maskz_cvtpd_ps(lanes, lo);
    ok &= _mm256_cmpeq_epi32_mask(_mm256_castps_si256(f), _mm256_castps_si256(_mm512_maskz_cvtpd_ps(lanes, hi)));
    _mm256_mask_storeu_ps(Q + i, ok, f);
    anyUndecided |= undecided[groups++] = std::uint8_t(lanes & ~ok);
  }
  finish();
}

}  // namespace qx::engine
