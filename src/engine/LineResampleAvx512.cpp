// The line resampling's AVX-512 forms (F, VL, DQ, BW), compiled with those instructions
// enabled: each lane computes what the plain form computes for its element, and the SSE2 and
// plain forms finish the elements left over. Being built for a wider processor than the rest,
// this file calls no inline function of another file (a copy of it could be the one linked
// in): only intrinsics, its own functions and other files' out-of-line ones.
#include <immintrin.h>

#include "engine/LineResample.h"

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

}  // namespace

// Eight positions at a time, each lane as InversePositionsSse2 computes it, up to the last
// whole block; the SSE2 form finishes the line.
void InversePositionsAvx512(const float* map, int len, float* G, const int* U, int from) {
  const __m512d magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(0x7FFFFFFFFFFFFFFF));
  const __m256i eight = _mm256_set1_epi32(8);
  int x = from;
  __m256i xi = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(x));
  for (; x + 8 <= len; x += 8, xi = _mm256_add_epi32(xi, eight)) {
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(U + x));
    // map[u] and map[u + 1]: U does not decrease, so when the block's segments span fewer
    // than 15 elements they come from one load of 16 elements from map[U[x]] on (those past
    // the map masked off), otherwise by gathering.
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
    const __m512d left = ToDoubles8(leftF);
    const __m512d right = ToDoubles8(rightF);
    const __m512d q = _mm512_div_pd(_mm512_sub_pd(ToDoubles8(xi), left),
                                    _mm512_sub_pd(right, left));
    const __m512d g = _mm512_add_pd(ToDoubles8(u), q);
    const __m512d slack = _mm512_mul_pd(
        _mm512_add_pd(_mm512_and_pd(q, magnitude), _mm512_and_pd(g, magnitude)),
        _mm512_set1_pd(3 * 0x1p-50));
    const __m512d lo = _mm512_sub_pd(g, slack), hi = _mm512_add_pd(g, slack);
    const __m256 f = ToFloats8(lo);
    const __mmask8 ok =
        _mm512_cmp_pd_mask(_mm512_sub_pd(hi, lo), _mm512_set1_pd(1e300), _CMP_LT_OQ) &
        _mm256_cmpeq_epi32_mask(_mm256_castps_si256(f), _mm256_castps_si256(ToFloats8(hi)));
    _mm256_storeu_ps(G + x, f);
    for (unsigned rest = ~unsigned(ok) & 0xFFu; rest != 0; rest &= rest - 1) {
      const int lane = x + __builtin_ctz(rest);
      G[lane] = InverseExtended(map, U[lane], lane);
    }
  }
  InversePositionsSse2(map, len, G, U, x);
}

namespace {

// Eight blends at once, each lane as BlendOutputsPlain computes it where it qualifies for
// the double blend; ok tells the lanes that qualify (the others are left to BlendOne).
inline __m256i BlendLanes8(__m256i c1, __m256i c2, __m256 w, __mmask8& ok) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  ok = (_mm256_cmp_ps_mask(w, _mm256_setzero_ps(), _CMP_EQ_OQ) |
        (_mm256_cmp_ps_mask(w, _mm256_set1_ps(0x1p-21f), _CMP_GE_OQ) &
         _mm256_cmp_ps_mask(w, _mm256_set1_ps(1.0f), _CMP_LE_OQ))) &
       _mm256_testn_epi32_mask(_mm256_or_si256(c1, c2), _mm256_set1_epi32(int(0xFF000000u)));
  const __m512d wd = ToDoubles8(w);
  __m256i result = _mm256_setzero_si256();
  // Unrolled: each channel's shift is then a constant.
#pragma GCC unroll 3
  for (int channel = 0; channel < 3; ++channel) {
    const __m256i a = _mm256_and_si256(_mm256_srli_epi32(c1, 8 * channel), byte);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(c2, 8 * channel), byte);
    // b + w * (a - b), exact, converted with the default rounding: to nearest, halves to even.
    const __m512d v = _mm512_add_pd(ToDoubles8(b),
                                    _mm512_mul_pd(wd, ToDoubles8(_mm256_sub_epi32(a, b))));
    result = _mm256_or_si256(result, _mm256_slli_epi32(ToInts8(v), 8 * channel));
  }
  return result;
}

}  // namespace

// Eight outputs at a time; the SSE2 form finishes the line.
void BlendOutputsAvx512(const TColor* L, const TColor* R, const float* S, int count, TColor* out, int from) {
  int o = from;
  for (; o + 8 <= count; o += 8) {
    __mmask8 ok;
    const __m256i result =
        BlendLanes8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(L + o)),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(R + o)), _mm256_loadu_ps(S + o), ok);
    _mm256_mask_storeu_epi32(out + o, ok, result);
    for (unsigned rest = ~unsigned(ok) & 0xFFu; rest != 0; rest &= rest - 1) {
      const int lane = o + __builtin_ctz(rest);
      out[lane] = BlendOne(L[lane], R[lane], S[lane]);
    }
  }
  BlendOutputsSse2(L, R, S, count, out, o);
}

namespace {

// Element r of eight interleaved lines.
inline __m256i LoadLine8(const TColor* in, std::size_t stride, int r) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + std::size_t(r) * stride));
}

// One step of the walk below for the lanes in `step`: d = d - s, s = 1, on to the next
// input element; lanes whose input is used up leave `active` instead, noting the output o
// where they stopped. `step` then keeps the lanes that need another step.
inline void StepLanes(__mmask8& step, __mmask8& active, __m256& s, __m256& d, __m256i& k, __m256i& at,
                      __m256i lastElement, __m256i rowStep, int o, int* exhaustedAt) {
  const __mmask8 usedUp = step & _mm256_cmpge_epi32_mask(k, lastElement);
  if (usedUp != 0) {
    for (unsigned rest = usedUp; rest != 0; rest &= rest - 1) exhaustedAt[__builtin_ctz(rest)] = o;
    active &= __mmask8(~usedUp);
    step &= __mmask8(~usedUp);
  }
  d = _mm256_mask_sub_ps(d, step, d, s);
  s = _mm256_mask_mov_ps(s, step, _mm256_set1_ps(1.0f));
  k = _mm256_mask_add_epi32(k, step, k, _mm256_set1_epi32(1));
  at = _mm256_mask_add_epi32(at, step, at, rowStep);
  step &= _mm256_cmp_ps_mask(s, d, _CMP_LT_OQ);
}

}  // namespace

// Walk on eight neighbouring columns at once (len >= 2 rows): in[y * stride + j] is element
// y of column j, G[y * 8 + j] its inverse position y, and column j's outputs go to
// out[y * stride + j]. Each lane takes the steps, float operations and blends of Walk on its
// own column: at each output every lane whose s < d steps through its input, again while
// some lane still has s < d, lanes stepping under a mask, so every lane sees exactly its own
// sequence. A lane whose input is used up stops there; its remaining outputs take its
// last element afterwards.
void WalkColumns8Avx512(const TColor* in, std::size_t stride, int len, const float* G, TColor* out) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i rowStep = _mm256_set1_epi32(int(stride));
  const __m256i lastElement = _mm256_set1_epi32(len - 1);
  const __m256 one = _mm256_set1_ps(1.0f);
  const int* base = reinterpret_cast<const int*>(in);
  __m256 s = one;
  __m256 d = _mm256_loadu_ps(G + 8);
  // The input element on the right, k, and its index k * stride + lane; the walk's two
  // elements are always in[k - 1] and in[k], fetched at each closed output.
  __m256i k = _mm256_set1_epi32(1);
  __m256i at = _mm256_add_epi32(lanes, rowStep);
  __mmask8 active = 0xFF;  // lanes whose input lasts
  int exhaustedAt[8];
  for (int& e : exhaustedAt) e = len - 1;
  for (int o = 0; o < len - 1; ++o) {
    // Two steps are taken without looking whether any lane needs them (a step under an empty
    // mask changes nothing), which spares the branch on the usual counts; more are rare.
    __mmask8 step = active & _mm256_cmp_ps_mask(s, d, _CMP_LT_OQ);
    StepLanes(step, active, s, d, k, at, lastElement, rowStep, o, exhaustedAt);
    StepLanes(step, active, s, d, k, at, lastElement, rowStep, o, exhaustedAt);
    while (step != 0) StepLanes(step, active, s, d, k, at, lastElement, rowStep, o, exhaustedAt);
    if (active == 0) break;
    // Where every lane that lasts lies at most two elements from lane 0 (the usual case), the
    // rows around lane 0's element are read whole and each lane picks its own, without a
    // branch on how far apart they are; otherwise the elements are gathered.
    __m256i cl, cr;
    const int k0 = _mm_cvtsi128_si32(_mm256_castsi256_si128(k));
    const __m256i delta = _mm256_sub_epi32(k, _mm256_set1_epi32(k0));
    if ((_mm256_cmple_epu32_mask(_mm256_add_epi32(delta, _mm256_set1_epi32(2)), _mm256_set1_epi32(4)) |
                __mmask8(~active)) == 0xFF &&
               k0 >= 3 && k0 + 2 <= len - 1) {
      const __mmask8 down2 = _mm256_cmpeq_epi32_mask(delta, _mm256_set1_epi32(-2));
      const __mmask8 down1 = _mm256_cmpeq_epi32_mask(delta, _mm256_set1_epi32(-1));
      const __mmask8 up1 = _mm256_cmpeq_epi32_mask(delta, _mm256_set1_epi32(1));
      const __mmask8 up2 = _mm256_cmpeq_epi32_mask(delta, _mm256_set1_epi32(2));
      const __m256i m3 = LoadLine8(in, stride, k0 - 3), m2 = LoadLine8(in, stride, k0 - 2);
      const __m256i m1 = LoadLine8(in, stride, k0 - 1), c0 = LoadLine8(in, stride, k0);
      const __m256i p1 = LoadLine8(in, stride, k0 + 1), p2 = LoadLine8(in, stride, k0 + 2);
      cl = _mm256_mask_mov_epi32(_mm256_mask_mov_epi32(m1, down2, m3), down1, m2);
      cl = _mm256_mask_mov_epi32(_mm256_mask_mov_epi32(cl, up1, c0), up2, p1);
      cr = _mm256_mask_mov_epi32(_mm256_mask_mov_epi32(c0, down2, m2), down1, m1);
      cr = _mm256_mask_mov_epi32(_mm256_mask_mov_epi32(cr, up1, p1), up2, p2);
    } else {
      const __m256i zero = _mm256_setzero_si256();
      cl = _mm256_mmask_i32gather_epi32(zero, 0xFF, _mm256_sub_epi32(at, rowStep), base, 4);
      cr = _mm256_mmask_i32gather_epi32(zero, 0xFF, at, base, 4);
    }
    TColor* row = out + std::size_t(o) * stride;
    __mmask8 ok;
    const __m256i blended = BlendLanes8(cl, cr, s, ok);
    _mm256_mask_storeu_epi32(row, __mmask8(active & ok), blended);
    if (__mmask8 rest = active & __mmask8(~ok); rest != 0) {
      alignas(32) TColor L[8], R[8];
      alignas(32) float S[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(L), cl);
      _mm256_store_si256(reinterpret_cast<__m256i*>(R), cr);
      _mm256_store_ps(S, s);
      for (unsigned r = rest; r != 0; r &= r - 1) {
        const int lane = __builtin_ctz(r);
        row[lane] = BlendOne(L[lane], R[lane], S[lane]);
      }
    }
    s = _mm256_sub_ps(s, d);
    if (o + 2 != len) {
      d = _mm256_sub_ps(_mm256_loadu_ps(G + 8 * (o + 2)), _mm256_loadu_ps(G + 8 * (o + 1)));
    }
  }
  const TColor* last = in + std::size_t(len - 1) * stride;
  for (int lane = 0; lane < 8; ++lane) {
    for (int o = exhaustedAt[lane]; o < len - 1; ++o) out[std::size_t(o) * stride + lane] = last[lane];
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + std::size_t(len - 1) * stride),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last)));
}

}  // namespace qx::engine
