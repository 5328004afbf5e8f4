// The line resampling's AVX-512 forms (F, VL, DQ, BW), compiled with those instructions
// enabled: each lane computes what the plain form computes for its element, and narrower
// forms finish the elements left over (or the last lanes run under a mask). Being built for
// a wider processor than the rest, this file calls no inline function of another file (a
// copy of it could be the one linked in): only intrinsics, its own functions, other files'
// out-of-line ones and Transpose8.h's, which each tier file compiles as its own.
#include <immintrin.h>

#include "engine/LineResample.h"
#include "engine/Transpose8.h"

namespace qx::engine {

namespace {

// Conversions of eight lanes, written with an all-lanes mask (the unmasked forms leave
// GCC 12 warning about their undefined pass-through operand).
inline __m512d ToDoubles8(__m256 v) { return _mm512_maskz_cvtps_pd(0xFF, v); }
inline __m512d ToDoubles8(__m256i v) { return _mm512_maskz_cvtepi32_pd(0xFF, v); }
inline __m256 ToFloats8(__m512d v) { return _mm512_maskz_cvtpd_ps(0xFF, v); }
// To 32-bit integers with the current rounding (to nearest, halves to even).
inline __m256i ToInts8(__m512d v) { return _mm512_maskz_cvtpd_epi32(0xFF, v); }

// The elements of a 16-element window (its halves low and high) at eight indices (each
// below 16).
inline __m256 Pick8(__m256 low, __m256 high, __m256i index) {
  return _mm256_permutex2var_ps(low, index, high);
}

// Sixteen lanes as two halves of eight: lanes 0-7 and lanes 8-15 (all-lanes masks again).
inline __m256 LowHalf(__m512 v) {
  return _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xFF, _mm512_castps_pd(v), 0));
}
inline __m256 HighHalf(__m512 v) {
  return _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xFF, _mm512_castps_pd(v), 1));
}
inline __m256i LowHalf(__m512i v) { return _mm512_maskz_extracti64x4_epi64(0xFF, v, 0); }
inline __m256i HighHalf(__m512i v) { return _mm512_maskz_extracti64x4_epi64(0xFF, v, 1); }
inline __m512i Join(__m256i low, __m256i high) {
  return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(low), high, 1);
}

// Eight inverse positions from their segments' ends (as floats) and segments, at the
// positions xd: the float of each, and in ok the lanes whose float is certain.
inline __m256 Inverse8(__m256 leftF, __m256 rightF, __m256i u, __m512d xd, __mmask8& ok) {
  const __m512d magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(0x7FFFFFFFFFFFFFFF));
  const __m512d left = ToDoubles8(leftF);
  const __m512d right = ToDoubles8(rightF);
  const __m512d q = _mm512_div_pd(_mm512_sub_pd(xd, left), _mm512_sub_pd(right, left));
  const __m512d g = _mm512_add_pd(ToDoubles8(u), q);
  const __m512d ag = _mm512_and_pd(g, magnitude);
  const __m512d slack = _mm512_mul_pd(_mm512_add_pd(_mm512_and_pd(q, magnitude), ag), _mm512_set1_pd(3 * 0x1p-50));
  const __m512d lo = _mm512_sub_pd(g, slack), hi = _mm512_add_pd(g, slack);
  const __m256 f = ToFloats8(lo);
  ok = _mm512_cmp_pd_mask(ag, _mm512_set1_pd(0x1p127), _CMP_LT_OQ) &
       _mm256_cmpeq_epi32_mask(_mm256_castps_si256(f), _mm256_castps_si256(ToFloats8(hi)));
  return f;
}

}  // namespace

// Sixteen positions at a time, then eight, each lane as InversePositionsSse2 computes it, up
// to the last whole block; the SSE2 form finishes the line.
void InversePositionsAvx512(const float* map, int len, float* G, const int* U, int from) {
  int x = from;
  auto finish = [&](unsigned rest, int at) {
    for (; rest != 0; rest &= rest - 1) {
      const int lane = at + __builtin_ctz(rest);
      G[lane] = InverseExtended(map, U[lane], lane);
    }
  };
  // map[u] and map[u + 1]: U does not decrease, so when a block's segments span fewer than
  // 31 elements (15 for eight) they come from one window of 32 elements (16) from map[U[x]]
  // on, those past the map masked off, otherwise by gathering.
  __m512d xd = _mm512_add_pd(_mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7), _mm512_set1_pd(x));
  for (; x + 16 <= len; x += 16, xd = _mm512_add_pd(xd, _mm512_set1_pd(16))) {
    const __m512i u = _mm512_loadu_si512(U + x);
    const int base = U[x];
    __m512 leftF, rightF;
    if (U[x + 15] - base < 31) {
      __m512 low, high;
      if (const int available = len - base; available >= 32) {
        low = _mm512_loadu_ps(map + base), high = _mm512_loadu_ps(map + base + 16);
      } else {
        const unsigned inMap = available >= 32 ? ~0u : (1u << available) - 1;
        low = _mm512_maskz_loadu_ps(__mmask16(inMap), map + base);
        high = _mm512_maskz_loadu_ps(__mmask16(inMap >> 16), map + base + 16);
      }
      const __m512i offset = _mm512_sub_epi32(u, _mm512_set1_epi32(base));
      leftF = _mm512_permutex2var_ps(low, offset, high);
      rightF = _mm512_permutex2var_ps(low, _mm512_add_epi32(offset, _mm512_set1_epi32(1)), high);
    } else {
      leftF = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, u, map, 4);
      rightF = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, u, map + 1, 4);
    }
    __mmask8 okLow, okHigh;
    const __m256 fLow = Inverse8(LowHalf(leftF), LowHalf(rightF), LowHalf(u), xd, okLow);
    const __m512d xdHigh = _mm512_add_pd(xd, _mm512_set1_pd(8));
    const __m256 fHigh = Inverse8(HighHalf(leftF), HighHalf(rightF), HighHalf(u), xdHigh, okHigh);
    _mm256_storeu_ps(G + x, fLow);
    _mm256_storeu_ps(G + x + 8, fHigh);
    finish((~(unsigned(okHigh) << 8 | okLow)) & 0xFFFFu, x);
  }
  for (; x + 8 <= len; x += 8, xd = _mm512_add_pd(xd, _mm512_set1_pd(8))) {
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(U + x));
    __m256 leftF, rightF;
    const int base = U[x];
    if (U[x + 7] - base < 15) {
      const int available = len - base;
      const __mmask16 inMap = available >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << available) - 1);
      const __m256 low = _mm256_maskz_loadu_ps(__mmask8(inMap), map + base);
      const __m256 high = _mm256_maskz_loadu_ps(__mmask8(inMap >> 8), map + base + 8);
      const __m256i offset = _mm256_sub_epi32(u, _mm256_set1_epi32(base));
      leftF = Pick8(low, high, offset);
      rightF = Pick8(low, high, _mm256_add_epi32(offset, _mm256_set1_epi32(1)));
    } else {
      leftF = _mm256_i32gather_ps(map, u, 4);
      rightF = _mm256_i32gather_ps(map + 1, u, 4);
    }
    __mmask8 ok;
    _mm256_storeu_ps(G + x, Inverse8(leftF, rightF, u, xd, ok));
    finish(~unsigned(ok) & 0xFFu, x);
  }
  InversePositionsSse2(map, len, G, U, x);
}

namespace {

// Sixteen blends at once, each lane as BlendOutputsPlain computes it where it qualifies for
// the double blend; ok tells the lanes that qualify (the others are left to BlendOne). The
// double blend rounds b + w * (a - b), an exact value, to the nearest integer, halves to
// even; here the same value is held in floats, sixteen lanes at once: y = w * (a - b) as its
// rounding yh and the exact rest yl (a fused multiply-subtract, exact for the products of a
// weight of at least 2^-21 or zero), n = yh rounded to an integer (to nearest) and
// d = yh - n, exact, of magnitude at most 1/2. Where |d| < 1/2, |d + yl| < 1/2 too (yl is at
// most half a unit of yh's last bit, d a whole number of them) and the result is b + n;
// where |d| = 1/2 it is b + n + sign(d) when yl moves y further from n, b + n when yl moves
// it nearer, and the even one of the two when yl is zero (an exact half).
inline __m512i BlendLanes16(__m512i c1, __m512i c2, __m512 w, __mmask16& ok) {
  const __m512i byte = _mm512_set1_epi32(0xFF);
  ok = (_mm512_cmp_ps_mask(w, _mm512_setzero_ps(), _CMP_EQ_OQ) |
        (_mm512_cmp_ps_mask(w, _mm512_set1_ps(0x1p-21f), _CMP_GE_OQ) &
         _mm512_cmp_ps_mask(w, _mm512_set1_ps(1.0f), _CMP_LE_OQ))) &
       _mm512_testn_epi32_mask(_mm512_or_si512(c1, c2), _mm512_set1_epi32(int(0xFF000000u)));
  const __m512 half = _mm512_set1_ps(0.5f);
  __m512i result = _mm512_setzero_si512();
#pragma GCC unroll 3
  for (int channel = 0; channel < 3; ++channel) {
    const __m512i a = _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, c1, 8 * channel), byte);
    const __m512i b = _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, c2, 8 * channel), byte);
    const __m512 diff = _mm512_maskz_cvtepi32_ps(0xFFFF, _mm512_sub_epi32(a, b));
    const __m512 yh = _mm512_mul_ps(w, diff);
    const __m512 yl = _mm512_fmsub_ps(w, diff, yh);
    const __m512i n = _mm512_maskz_cvtps_epi32(0xFFFF, yh);
    const __m512 d = _mm512_sub_ps(yh, _mm512_maskz_cvtepi32_ps(0xFFFF, n));
    __m512i v = _mm512_add_epi32(b, n);
    if (const __mmask16 halves = _mm512_cmp_ps_mask(_mm512_abs_ps(d), half, _CMP_EQ_OQ); halves != 0) {
      const __mmask16 up = _mm512_cmp_ps_mask(d, _mm512_setzero_ps(), _CMP_GT_OQ);
      const __mmask16 further = (up & _mm512_cmp_ps_mask(yl, _mm512_setzero_ps(), _CMP_GT_OQ)) |
                                (__mmask16(~up) & _mm512_cmp_ps_mask(yl, _mm512_setzero_ps(), _CMP_LT_OQ));
      const __mmask16 odd = _mm512_test_epi32_mask(v, _mm512_set1_epi32(1));
      const __mmask16 exact = _mm512_cmp_ps_mask(yl, _mm512_setzero_ps(), _CMP_EQ_OQ);
      const __mmask16 away = halves & (further | (exact & odd));
      const __m512i step = _mm512_mask_mov_epi32(_mm512_set1_epi32(-1), up, _mm512_set1_epi32(1));
      v = _mm512_mask_add_epi32(v, away, v, step);
    }
    result = _mm512_or_si512(result, _mm512_maskz_slli_epi32(0xFFFF, v, 8 * channel));
  }
  return result;
}

// The least of the lanes of v in m (m not empty).
inline int LeastLane(__mmask16 m, __m512i v) {
  v = _mm512_mask_mov_epi32(_mm512_set1_epi32(0x7FFFFFFF), m, v);
  const __m256i eight = _mm256_min_epi32(LowHalf(v), HighHalf(v));
  __m128i four = _mm_min_epi32(_mm256_castsi256_si128(eight), _mm256_extracti128_si256(eight, 1));
  four = _mm_min_epi32(four, _mm_shuffle_epi32(four, 0x4E));
  four = _mm_min_epi32(four, _mm_shuffle_epi32(four, 0xB1));
  return _mm_cvtsi128_si32(four);
}

// Notes output o as where the lanes in usedUp stopped, and takes them out of active.
inline void StopLanes(__mmask16 usedUp, __mmask16& active, int o, int* exhaustedAt) {
  for (unsigned rest = usedUp; rest != 0; rest &= rest - 1) exhaustedAt[__builtin_ctz(rest)] = o;
  active &= __mmask16(~usedUp);
}

}  // namespace

// Sixteen outputs at a time, the last few under a mask.
void BlendOutputsAvx512(const TColor* L, const TColor* R, const float* S, int count, TColor* out, int from) {
  for (int o = from; o < count; o += 16) {
    const __mmask16 lanes = count - o >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (count - o)) - 1);
    __mmask16 ok;
    const __m512i result = BlendLanes16(_mm512_maskz_loadu_epi32(lanes, L + o), _mm512_maskz_loadu_epi32(lanes, R + o),
                                        _mm512_maskz_loadu_ps(lanes, S + o), ok);
    _mm512_mask_storeu_epi32(out + o, __mmask16(lanes & ok), result);
    for (unsigned rest = lanes & ~unsigned(ok); rest != 0; rest &= rest - 1) {
      const int lane = o + __builtin_ctz(rest);
      out[lane] = BlendOne(L[lane], R[lane], S[lane]);
    }
  }
}

// Sixteen elements at a time; the AVX2 form finishes.
bool MapOrderedAvx512(const float* map, int len, int from) {
  __mmask16 ordered = 0xFFFF;
  int i = from;
  for (; i + 16 <= len - 1; i += 16) {
    ordered &= _mm512_cmp_ps_mask(_mm512_loadu_ps(map + i), _mm512_loadu_ps(map + i - 1), _CMP_GE_OQ);
  }
  return ordered == 0xFFFF && MapOrderedAvx2(map, len, i);
}

// Sixteen starts at a time, as the plain form takes them in double (no NaN here: every
// element was compared); the AVX2 form finishes.
void SegmentStartsAvx512(const float* map, int len, int* first, int from) {
  const __m512d one = _mm512_set1_pd(1.0), zero = _mm512_setzero_pd(), top = _mm512_set1_pd(len);
  auto start = [&](__m256 v) {
    const __m512d above = _mm512_maskz_max_pd(0xFF, _mm512_add_pd(ToDoubles8(v), one), zero);
    return _mm512_maskz_cvttpd_epi32(0xFF, _mm512_maskz_min_pd(0xFF, above, top));
  };
  int k = from;
  for (; k + 16 <= len - 1; k += 16) {
    const __m512 v = _mm512_loadu_ps(map + k);
    _mm512_storeu_si512(first + k, Join(start(LowHalf(v)), start(HighHalf(v))));
  }
  SegmentStartsAvx2(map, len, first, k);
}

// Sixteen steps at a time; the AVX2 form finishes.
bool WideStepAvx512(const int* first, int len, int from) {
  const __m512i run = _mm512_set1_epi32(kRunWidth);
  __mmask16 wide = 0;
  int k = from;
  for (; k + 16 <= len; k += 16) {
    const __m512i step = _mm512_sub_epi32(_mm512_loadu_si512(first + k), _mm512_loadu_si512(first + k - 1));
    wide |= _mm512_cmpgt_epi32_mask(step, run);
  }
  return wide != 0 || WideStepAvx2(first, len, k);
}

namespace {

// One output row of WalkColumns16Avx512: for the lanes in active, the blend at weight s of
// in[k - 1] and in[k] of the lane's column, read from the nine rows from `low` on (each lane
// picking its two by the bits of k - 1 - low), or gathered where low is -1.
inline void CloseRow16(const TColor* in, std::size_t stride, int low, __m512i k, __m512 s, __mmask16 active,
                       TColor* row) {
  __m512i cl, cr;
  if (low >= 0) {
    const __m512i offset = _mm512_sub_epi32(k, _mm512_set1_epi32(low + 1));
    const __mmask16 bit0 = _mm512_test_epi32_mask(offset, _mm512_set1_epi32(1));
    const __mmask16 bit1 = _mm512_test_epi32_mask(offset, _mm512_set1_epi32(2));
    const __mmask16 bit2 = _mm512_test_epi32_mask(offset, _mm512_set1_epi32(4));
    const TColor* rows = in + std::size_t(low) * stride;
    __m512i r[9];
#pragma GCC unroll 9
    for (int i = 0; i < 9; ++i) r[i] = _mm512_loadu_si512(rows + std::size_t(i) * stride);
    const __m512i l01 = _mm512_mask_mov_epi32(r[0], bit0, r[1]), l23 = _mm512_mask_mov_epi32(r[2], bit0, r[3]);
    const __m512i l45 = _mm512_mask_mov_epi32(r[4], bit0, r[5]), l67 = _mm512_mask_mov_epi32(r[6], bit0, r[7]);
    const __m512i r12 = _mm512_mask_mov_epi32(r[1], bit0, r[2]), r34 = _mm512_mask_mov_epi32(r[3], bit0, r[4]);
    const __m512i r56 = _mm512_mask_mov_epi32(r[5], bit0, r[6]), r78 = _mm512_mask_mov_epi32(r[7], bit0, r[8]);
    cl = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(l01, bit1, l23), bit2, _mm512_mask_mov_epi32(l45, bit1, l67));
    cr = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(r12, bit1, r34), bit2, _mm512_mask_mov_epi32(r56, bit1, r78));
  } else {
    // Every lane's k stays within its column, so every index is inside the lines.
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(k, _mm512_set1_epi32(int(stride))), lanes);
    const __m512i zero = _mm512_setzero_si512();
    const int* base = reinterpret_cast<const int*>(in);
    cl = _mm512_mask_i32gather_epi32(zero, 0xFFFF, _mm512_sub_epi32(at, _mm512_set1_epi32(int(stride))), base, 4);
    cr = _mm512_mask_i32gather_epi32(zero, 0xFFFF, at, base, 4);
  }
  __mmask16 ok;
  const __m512i blended = BlendLanes16(cl, cr, s, ok);
  _mm512_mask_storeu_epi32(row, __mmask16(active & ok), blended);
  if (const __mmask16 rest = active & __mmask16(~ok); rest != 0) {
    alignas(64) TColor L[16], R[16];
    alignas(64) float S[16];
    _mm512_store_si512(L, cl);
    _mm512_store_si512(R, cr);
    _mm512_store_ps(S, s);
    for (unsigned r = rest; r != 0; r &= r - 1) {
      const int lane = __builtin_ctz(r);
      row[lane] = BlendOne(L[lane], R[lane], S[lane]);
    }
  }
}

}  // namespace

// Walk on sixteen neighbouring columns at once (len >= 2 rows), as WalkColumns8Avx2 on
// eight: in[y * stride + j] is element y of column j, G[y * 16 + j] its inverse position y,
// and column j's outputs go to out[y * outStride + j]; each lane takes exactly the steps, float
// operations and blends of Walk on its own column, and a lane whose input is used up stops
// there, its remaining outputs taking its last element afterwards. The walk goes a chunk of
// outputs at a time: first the steps, recording at each closed output every lane's k and s
// and where its two elements are to be read, then the reads and blends of the chunk, which
// no longer wait on one another. The first two steps at an output are worked out at once (d - s and
// d - s - 1 from the same s and d, the lanes that take each then chosen by mask), which
// halves the chain of dependent operations from one output to the next; a lane that needs a
// third step takes it and any further ones one at a time. The columns whose steps fold back or
// overflow are checked by CheckWalk, as WalkColumns8Avx2 finds them.
void WalkColumns16Avx512(const TColor* in, std::size_t stride, int len, const float* G, TColor* out,
                         std::size_t outStride) {
  constexpr int kChunk = 32;
  alignas(64) int K[kChunk * 16];
  alignas(64) float S[kChunk * 16];
  __mmask16 A[kChunk];
  int Low[kChunk];
  const __m512i lastElement = _mm512_set1_epi32(len - 1);
  const __m512i beforeLast = _mm512_set1_epi32(len - 2);
  const __m512i oneStep = _mm512_set1_epi32(1);
  const __m512 one = _mm512_set1_ps(1.0f);
  __m512 s = one;
  __m512 d = _mm512_loadu_ps(G + 16);
  __m512i dBits = _mm512_castps_si512(d);
  // The input element on the right, k: the walk's two elements are in[k - 1] and in[k].
  __m512i k = oneStep;
  __mmask16 active = 0xFFFF;  // lanes whose input lasts
  int exhaustedAt[16];
  for (int& e : exhaustedAt) e = len - 1;
  int o = 0;
  bool usedUp = false;
  while (o < len - 1 && !usedUp) {
    const int chunkStart = o;
    int n = 0;
    for (; n < kChunk && o < len - 1; ++n, ++o) {
      // First step where s < d: d - s, s = 1, on to the next element, unless the input is
      // used up (k at the last element); second where then 1 < d - s (k + 1 short of the last).
      __mmask16 first = active & _mm512_cmp_ps_mask(s, d, _CMP_LT_OQ);
      const __m512 d1 = _mm512_sub_ps(d, s);
      const __m512 d2 = _mm512_sub_ps(d1, one);
      if (const __mmask16 stopped = first & _mm512_cmpge_epi32_mask(k, lastElement); stopped != 0) {
        StopLanes(stopped, active, o, exhaustedAt);
        first &= __mmask16(~stopped);
      }
      __mmask16 second = first & _mm512_cmp_ps_mask(one, d1, _CMP_LT_OQ);
      if (const __mmask16 stopped = second & _mm512_cmpge_epi32_mask(k, beforeLast); stopped != 0) {
        StopLanes(stopped, active, o, exhaustedAt);
        second &= __mmask16(~stopped);
      }
      s = _mm512_mask_mov_ps(s, first, one);
      d = _mm512_mask_mov_ps(_mm512_mask_mov_ps(d, first, d1), second, d2);
      k = _mm512_mask_add_epi32(k, first, k, oneStep);
      k = _mm512_mask_add_epi32(k, second, k, oneStep);
      for (__mmask16 step = second & _mm512_cmp_ps_mask(one, d2, _CMP_LT_OQ); step != 0;) {
        if (const __mmask16 stopped = step & _mm512_cmpge_epi32_mask(k, lastElement); stopped != 0) {
          StopLanes(stopped, active, o, exhaustedAt);
          step &= __mmask16(~stopped);
        }
        d = _mm512_mask_sub_ps(d, step, d, s);
        s = _mm512_mask_mov_ps(s, step, one);
        k = _mm512_mask_add_epi32(k, step, k, oneStep);
        step &= _mm512_cmp_ps_mask(s, d, _CMP_LT_OQ);
      }
      if (active == 0) {
        usedUp = true;
        break;
      }
      _mm512_store_si512(K + 16 * n, k);
      _mm512_store_ps(S + 16 * n, s);
      A[n] = active;
      // Where the lanes that last lie within eight elements of the nearest (the usual case),
      // their elements are read from the nine rows from there; otherwise gathered.
      const int nearest = LeastLane(active, k) - 1;
      const int low = nearest < len - 9 ? nearest : len - 9;
      const __m512i offset = _mm512_sub_epi32(k, _mm512_set1_epi32(low + 1));
      const bool near = len >= 9 && _mm512_mask_cmpgt_epu32_mask(active, offset, _mm512_set1_epi32(7)) == 0;
      Low[n] = near ? low : -1;
      s = _mm512_sub_ps(s, d);
      if (o + 2 != len) {
        d = _mm512_sub_ps(_mm512_loadu_ps(G + 16 * (o + 2)), _mm512_loadu_ps(G + 16 * (o + 1)));
        dBits = _mm512_maskz_max_epu32(0xFFFF, dBits, _mm512_castps_si512(d));
      }
    }
    for (int r = 0; r < n; ++r) {
      CloseRow16(in, stride, Low[r], _mm512_load_si512(K + 16 * r), _mm512_load_ps(S + 16 * r), A[r],
                 out + std::size_t(chunkStart + r) * outStride);
    }
  }
  for (unsigned rest = _mm512_cmpge_epu32_mask(dBits, _mm512_set1_epi32(0x7F800000)); rest != 0; rest &= rest - 1) {
    const int lane = __builtin_ctz(rest);
    CheckWalk(in + lane, stride, len, G + lane, 16);
  }
  const TColor* last = in + std::size_t(len - 1) * stride;
  for (int lane = 0; lane < 16; ++lane) {
    for (int e = exhaustedAt[lane]; e < len - 1; ++e) out[std::size_t(e) * outStride + lane] = last[lane];
  }
  _mm512_storeu_si512(out + std::size_t(len - 1) * outStride, _mm512_loadu_si512(last));
}

namespace {

// out[j * outStride + i] = in[i * inStride + j] for i, j < 16 (32-bit elements): pairs of
// rows interleaved, then pairs of pairs, then the 128-bit quarters of rows four and eight
// apart (masked forms with every lane: GCC 12 warns of the unmasked ones).
inline void Transpose16(const float* in, std::size_t inStride, float* out, std::size_t outStride) {
  __m512i r[16], t[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) r[i] = _mm512_castps_si512(_mm512_loadu_ps(in + std::size_t(i) * inStride));
  // Each quarter of t[4g + c] holds column 4q + c of rows 4g..4g+3 (q the quarter).
#pragma GCC unroll 4
  for (int g = 0; g < 4; ++g) {
    const __m512i a = _mm512_maskz_unpacklo_epi32(0xFFFF, r[4 * g], r[4 * g + 1]);
    const __m512i b = _mm512_maskz_unpackhi_epi32(0xFFFF, r[4 * g], r[4 * g + 1]);
    const __m512i c = _mm512_maskz_unpacklo_epi32(0xFFFF, r[4 * g + 2], r[4 * g + 3]);
    const __m512i d = _mm512_maskz_unpackhi_epi32(0xFFFF, r[4 * g + 2], r[4 * g + 3]);
    t[4 * g] = _mm512_maskz_unpacklo_epi64(0xFF, a, c), t[4 * g + 1] = _mm512_maskz_unpackhi_epi64(0xFF, a, c);
    t[4 * g + 2] = _mm512_maskz_unpacklo_epi64(0xFF, b, d), t[4 * g + 3] = _mm512_maskz_unpackhi_epi64(0xFF, b, d);
  }
  // r[8h + c] then holds columns c and c + 8 of rows 8h..8h+7 (c < 8).
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
      r[8 * h + c] = _mm512_maskz_shuffle_i32x4(0xFFFF, t[8 * h + c], t[8 * h + 4 + c], 0x88);
      r[8 * h + 4 + c] = _mm512_maskz_shuffle_i32x4(0xFFFF, t[8 * h + c], t[8 * h + 4 + c], 0xDD);
    }
  }
#pragma GCC unroll 8
  for (int c = 0; c < 8; ++c) {
    const __m512i low = _mm512_maskz_shuffle_i32x4(0xFFFF, r[c], r[8 + c], 0x88);
    const __m512i high = _mm512_maskz_shuffle_i32x4(0xFFFF, r[c], r[8 + c], 0xDD);
    _mm512_storeu_ps(out + std::size_t(c) * outStride, _mm512_castsi512_ps(low));
    _mm512_storeu_ps(out + std::size_t(c + 8) * outStride, _mm512_castsi512_ps(high));
  }
}

}  // namespace

// Sixteen lines side by side, and back: 16 x 16 tiles, the rest by Transpose8.h's tiles.
void Interleave16Avx512(const void* inLines, std::size_t stride, int count, void* outLines) {
  const float* in = static_cast<const float*>(inLines);
  float* out = static_cast<float*>(outLines);
  int x = 0;
  for (; x + 16 <= count; x += 16) Transpose16(in + x, stride, out + std::size_t(x) * 16, 16);
  InterleaveLines<16>(in + x, stride, count - x, out + std::size_t(x) * 16);
}

void Separate16Avx512(const void* inLines, int count, void* outLines, std::size_t stride) {
  const float* in = static_cast<const float*>(inLines);
  float* out = static_cast<float*>(outLines);
  int x = 0;
  for (; x + 16 <= count; x += 16) Transpose16(in + std::size_t(x) * 16, 16, out + x, stride);
  SeparateLines<16>(in + std::size_t(x) * 16, count - x, out + x, stride);
}

// Sixteen pixels at a time: their 48 bytes read (as 64 while the row holds those, else under
// a mask), each lane's four pixels moved into it and spread to 32 bits; the AVX2 form
// finishes.
void ReadRow24Avx512(const std::uint8_t* bgr, int count, TColor* out) {
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11);
  const __m128i spread16 = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m512i spread = _mm512_maskz_broadcast_i32x4(0xFFFF, spread16);
  const __mmask64 row48 = (__mmask64(1) << 48) - 1;
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m512i bytes =
        x + 22 <= count ? _mm512_loadu_si512(bgr + 3 * x) : _mm512_maskz_loadu_epi8(row48, bgr + 3 * x);
    const __m512i moved = _mm512_maskz_permutexvar_epi32(0xFFFF, lanes, bytes);
    _mm512_storeu_si512(out + x, _mm512_maskz_shuffle_epi8(~__mmask64(0), moved, spread));
  }
  ReadRow24Avx2(bgr + 3 * x, count - x, out + x);
}

// Sixteen pixels at a time: each lane's four pixels packed to 12 bytes, the four runs joined
// and stored as 32 and 16 bytes; the AVX2 form finishes.
void WriteRow24Avx512(const TColor* in, int count, std::uint8_t* bgr) {
  const __m128i pack16 = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m512i pack = _mm512_maskz_broadcast_i32x4(0xFFFF, pack16);
  const __m512i join = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m512i packed = _mm512_maskz_shuffle_epi8(~__mmask64(0), _mm512_loadu_si512(in + x), pack);
    const __m512i bytes = _mm512_maskz_permutexvar_epi32(0xFFFF, join, packed);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bgr + 3 * x), _mm512_maskz_extracti64x4_epi64(0xF, bytes, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + 3 * x + 32), _mm512_maskz_extracti32x4_epi32(0xF, bytes, 2));
  }
  WriteRow24Avx2(in + x, count - x, bgr + 3 * x);
}

}  // namespace qx::engine
