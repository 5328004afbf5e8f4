// The line resampling's SSE2 forms: each lane computes what the plain form computes for its
// element, and the plain form finishes the elements left over.
#include <emmintrin.h>

#include "engine/EngineSse2.h"
#include "engine/LineResample.h"

namespace qx::engine {

// Four elements at a time.
bool MapOrderedSse2(const float* map, int len, int from) {
  // All bits set, so the AND in the loop keeps a lane true until one of its comparisons fails.
  __m128 ordered = _mm_castsi128_ps(_mm_set1_epi32(-1));
  int i = from;
  // Compares elements i to i+3, at most up to map[len - 2]. With len 10 and from 1 it takes 1..4
  // and 5..8, then hands over at i = 9.
  for (; i + 4 <= len - 1; i += 4) {
    // The second load starts one element back, so from must be at least 1. A NaN on either side
    // compares false and counts as out of order.
    ordered = _mm_and_ps(ordered, _mm_cmpge_ps(_mm_loadu_ps(map + i), _mm_loadu_ps(map + i - 1)));
  }
  return _mm_movemask_ps(ordered) == 15 && MapOrderedPlain(map, len, i);
}

// Four starts at a time (no NaN here: every element was compared).
void SegmentStartsSse2(const float* map, int len, int* first, int from) {
  // Doubles keep v + 1 exact where float would lose it: 16777216 + 1 stays 16777216 in float.
  const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd(), top = _mm_set1_pd(len);
  int k = from;
  for (; k + 4 <= len - 1; k += 4) {
    const __m128 v = _mm_loadu_ps(map + k);
    // Clamping to 0..len comes before the conversion, which cannot represent values beyond int,
    // and makes truncation a floor. So 2.75 gives 3, 2.0 gives 3 and -3 gives 0: the first whole
    // position past map[k].
    const __m128d lo = _mm_min_pd(_mm_max_pd(_mm_add_pd(_mm_cvtps_pd(v), one), zero), top);
    const __m128d hi = _mm_min_pd(
        _mm_max_pd(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), one), zero), top);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + k),
                     _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi)));
  }
  SegmentStartsPlain(map, len, first, k);
}

// Looks for a step between neighbouring starts above kRunWidth, the longest run FillRunsSse2 can
// fill without a gap. It reads first[k - 1], so from must be at least 1.
bool WideStepSse2(const int* first, int len, int from) {
  const __m128i run = _mm_set1_epi32(kRunWidth);
  __m128i wide = _mm_setzero_si128();
  int k = from;
  for (; k + 4 <= len; k += 4) {
    const __m128i step = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + k)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + k - 1)));
    wide = _mm_or_si128(wide, _mm_cmpgt_epi32(step, run));
  }
  return _mm_movemask_epi8(wide) != 0 || WideStepPlain(first, len, k);
}

// Each segment writes eight elements whatever its length, and the next overwrites the surplus, so
// k must ascend and first must not decrease. Starts 0, 3, 5 leave 0,0,0,1,1,2 and on. U needs room
// for eight elements from first[lastSegment].
void FillRunsSse2(const int* first, int lastSegment, int* U) {
  static_assert(kRunWidth == 8);
  for (int k = 0; k <= lastSegment; ++k) {
    const __m128i value = _mm_set1_epi32(k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(U + first[k]), value);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(U + first[k] + 4), value);
  }
}

// Two positions at a time, each lane as InversePositionsPlain computes it (SafeFloat two
// lanes at a time; a lane is certain only below 2^127, where its float is never an overflow,
// and with it the interval SafeFloat takes).
void InversePositionsSse2(const float* map, int len, float* G, const int* U, int from) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  int x = from;
  __m128d xs = _mm_set_pd(x + 1, x);
  for (; x + 2 <= len; x += 2, xs = _mm_add_pd(xs, _mm_set1_pd(2))) {
    const int u0 = U[x], u1 = U[x + 1];
    const __m128d left = _mm_cvtps_pd(_mm_setr_ps(map[u0], map[u1], 0, 0));
    const __m128d right = _mm_cvtps_pd(_mm_setr_ps(map[u0 + 1], map[u1 + 1], 0, 0));
    const __m128d q = _mm_div_pd(_mm_sub_pd(xs, left), _mm_sub_pd(right, left));
    const __m128d g = _mm_add_pd(_mm_set_pd(u1, u0), q);
    const __m128d ag = _mm_and_pd(g, magnitude);
    const __m128d slack = _mm_mul_pd(_mm_add_pd(_mm_and_pd(q, magnitude), ag), _mm_set1_pd(3 * 0x1p-50));
    const __m128d lo = _mm_sub_pd(g, slack), hi = _mm_add_pd(g, slack);
    const __m128 f = _mm_cvtpd_ps(lo);
    const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(f), _mm_castps_si128(_mm_cvtpd_ps(hi)));
    const int ok = _mm_movemask_pd(_mm_cmplt_pd(ag, _mm_set1_pd(0x1p127))) &
                   _mm_movemask_ps(_mm_castsi128_ps(same));
    _mm_storel_pi(reinterpret_cast<__m64*>(G + x), f);
    if (!(ok & 1)) G[x] = InverseExtended(map, u0, x);
    if (!(ok & 2)) G[x + 1] = InverseExtended(map, u1, x + 1);
  }
  if (x < len) G[x] = InverseExtended(map, U[x], x);
}

// Four outputs at a time where all four qualify for the double blend.
void BlendOutputsSse2(const TColor* L, const TColor* R, const float* S, int count, TColor* out, int from) {
  int o = from;
  for (; o + 4 <= count; o += 4) {
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(L + o));
    const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R + o));
    const __m128 w = _mm_loadu_ps(S + o);
    // Exactly 0 or 2^-21 to 1 passes; smaller positive weights, negatives and NaN do not.
    const __m128 weightOk = _mm_or_ps(
        _mm_cmpeq_ps(w, _mm_setzero_ps()),
        _mm_and_ps(_mm_cmpge_ps(w, _mm_set1_ps(0x1p-21f)), _mm_cmple_ps(w, _mm_set1_ps(1.0f))));
    // One unfit lane sends its whole group to the plain form, limited to o..o+3 by the count o +
    // 4.
    if ((ZeroTopBytes4(c1, c2) & _mm_movemask_ps(weightOk)) != 15) {
      BlendOutputsPlain(L, R, S, o + 4, out, o);
      continue;
    }
    const __m128i result = BlendFast4(c1, c2, _mm_cvtps_pd(w), _mm_cvtps_pd(_mm_movehl_ps(w, w)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), result);
  }
  BlendOutputsPlain(L, R, S, count, out, o);
}

}  // namespace qx::engine
