// The line resampling's AVX2 forms, compiled with those instructions enabled: four doubles a
// lane group, eight 32-bit lanes, each lane computing what the plain form computes for its
// element; the SSE2 and plain forms finish the elements left over. The AVX-512 tier shares
// the forms here that need nothing wider. Being built for a wider processor than the rest,
// this file calls no inline function of another file (a copy of it could be the one linked
// in): only intrinsics, its own functions, other files' out-of-line ones and Transpose8.h's,
// which each tier file compiles as its own.
#include <immintrin.h>

#include "engine/LineResample.h"
#include "engine/Transpose8.h"

namespace qx::engine {

namespace {

// Eight lanes as two groups of four doubles: lanes 0-3 and lanes 4-7.
inline __m256d LowDoubles(__m256 v) { return _mm256_cvtps_pd(_mm256_castps256_ps128(v)); }
inline __m256d HighDoubles(__m256 v) { return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)); }
inline __m256d LowDoubles(__m256i v) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)); }
inline __m256d HighDoubles(__m256i v) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)); }
// And back to integers, with the current rounding (to nearest, halves to even).
inline __m256i Ints8(__m256d low, __m256d high) {
  return _mm256_set_m128i(_mm256_cvtpd_epi32(high), _mm256_cvtpd_epi32(low));
}
inline int Bits8(__m256i mask) { return _mm256_movemask_ps(_mm256_castsi256_ps(mask)); }

// The elements of a 16-element window (its halves low and high) at eight indices (each
// below 16).
inline __m256 Pick8(__m256 low, __m256 high, __m256i index) {
  const __m256i inHigh = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7));
  return _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, index), _mm256_permutevar8x32_ps(high, index),
                          _mm256_castsi256_ps(inHigh));
}

// The inverse positions of four lanes in double, as InversePositionsSse2 computes each: their
// floats, and a 4-bit mask of the lanes whose float is certain.
inline int Inverse4(__m256d left, __m256d right, __m256d x, __m256d u, __m128& f) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d q = _mm256_div_pd(_mm256_sub_pd(x, left), _mm256_sub_pd(right, left));
  const __m256d g = _mm256_add_pd(u, q);
  const __m256d ag = _mm256_and_pd(g, magnitude);
  const __m256d slack =
      _mm256_mul_pd(_mm256_add_pd(_mm256_and_pd(q, magnitude), ag), _mm256_set1_pd(3 * 0x1p-50));
  const __m256d lo = _mm256_sub_pd(g, slack), hi = _mm256_add_pd(g, slack);
  f = _mm256_cvtpd_ps(lo);
  const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(f), _mm_castps_si128(_mm256_cvtpd_ps(hi)));
  return _mm256_movemask_pd(_mm256_cmp_pd(ag, _mm256_set1_pd(0x1p127), _CMP_LT_OQ)) &
         _mm_movemask_ps(_mm_castsi128_ps(same));
}

}  // namespace

// Eight elements at a time; the plain form finishes.
bool MapOrderedAvx2(const float* map, int len, int from) {
  __m256 ordered = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  int i = from;
  for (; i + 8 <= len - 1; i += 8) {
    const __m256 rising = _mm256_cmp_ps(_mm256_loadu_ps(map + i), _mm256_loadu_ps(map + i - 1), _CMP_GE_OQ);
    ordered = _mm256_and_ps(ordered, rising);
  }
  return _mm256_movemask_ps(ordered) == 0xFF && MapOrderedPlain(map, len, i);
}

// Eight starts at a time (no NaN here: every element was compared).
void SegmentStartsAvx2(const float* map, int len, int* first, int from) {
  const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd(), top = _mm256_set1_pd(len);
  int k = from;
  for (; k + 8 <= len - 1; k += 8) {
    const __m256 v = _mm256_loadu_ps(map + k);
    const __m256d low = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(LowDoubles(v), one), zero), top);
    const __m256d high = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(HighDoubles(v), one), zero), top);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + k),
                        _mm256_set_m128i(_mm256_cvttpd_epi32(high), _mm256_cvttpd_epi32(low)));
  }
  SegmentStartsPlain(map, len, first, k);
}

bool WideStepAvx2(const int* first, int len, int from) {
  const __m256i run = _mm256_set1_epi32(kRunWidth);
  __m256i wide = _mm256_setzero_si256();
  int k = from;
  for (; k + 8 <= len; k += 8) {
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + k));
    const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + k - 1));
    const __m256i step = _mm256_sub_epi32(next, previous);
    wide = _mm256_or_si256(wide, _mm256_cmpgt_epi32(step, run));
  }
  return !_mm256_testz_si256(wide, wide) || WideStepPlain(first, len, k);
}

// Eight positions at a time, up to the last whole block; the SSE2 form finishes the line.
void InversePositionsAvx2(const float* map, int len, float* G, const int* U, int from) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i eight = _mm256_set1_epi32(8), one = _mm256_set1_epi32(1);
  int x = from;
  for (; x + 8 <= len; x += 8) {
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(U + x));
    // map[u] and map[u + 1]: U does not decrease, so when the block's segments span fewer
    // than 15 elements they come from one load of 16 elements from map[U[x]] on (those past
    // the map masked off), otherwise by gathering.
    __m256 leftF, rightF;
    const int base = U[x];
    if (U[x + 7] - base < 15) {
      __m256 low, high;
      if (len - base >= 16) {
        low = _mm256_loadu_ps(map + base);
        high = _mm256_loadu_ps(map + base + 8);
      } else {
        const __m256i available = _mm256_set1_epi32(len - base);
        low = _mm256_maskload_ps(map + base, _mm256_cmpgt_epi32(available, lanes));
        high = _mm256_maskload_ps(map + base + 8,
                                  _mm256_cmpgt_epi32(available, _mm256_add_epi32(lanes, eight)));
      }
      const __m256i offset = _mm256_sub_epi32(u, _mm256_set1_epi32(base));
      leftF = Pick8(low, high, offset);
      rightF = Pick8(low, high, _mm256_add_epi32(offset, one));
    } else {
      leftF = _mm256_i32gather_ps(map, u, 4);
      rightF = _mm256_i32gather_ps(map + 1, u, 4);
    }
    const __m256i xi = _mm256_add_epi32(lanes, _mm256_set1_epi32(x));
    __m128 fLow, fHigh;
    const int okLow =
        Inverse4(LowDoubles(leftF), LowDoubles(rightF), LowDoubles(xi), LowDoubles(u), fLow);
    const int okHigh =
        Inverse4(HighDoubles(leftF), HighDoubles(rightF), HighDoubles(xi), HighDoubles(u), fHigh);
    _mm256_storeu_ps(G + x, _mm256_set_m128(fHigh, fLow));
    for (unsigned rest = ~unsigned(okLow | okHigh << 4) & 0xFFu; rest != 0; rest &= rest - 1) {
      const int lane = x + __builtin_ctz(rest);
      G[lane] = InverseExtended(map, U[lane], lane);
    }
  }
  InversePositionsSse2(map, len, G, U, x);
}

// Writes k over U[first[k] .. first[k] + kRunWidth - 1] for k = 0..lastSegment in order.
void FillRunsAvx2(const int* first, int lastSegment, int* U) {
  static_assert(kRunWidth == 8);
  // Four runs a turn, each with its own register of k counting up by four: no broadcast and
  // no chain longer than an addition between the stores.
  const __m256i four = _mm256_set1_epi32(4);
  __m256i k0 = _mm256_setzero_si256(), k1 = _mm256_set1_epi32(1);
  __m256i k2 = _mm256_set1_epi32(2), k3 = _mm256_set1_epi32(3);
  int k = 0;
  for (; k + 3 <= lastSegment; k += 4) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(U + first[k]), k0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(U + first[k + 1]), k1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(U + first[k + 2]), k2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(U + first[k + 3]), k3);
    k0 = _mm256_add_epi32(k0, four), k1 = _mm256_add_epi32(k1, four);
    k2 = _mm256_add_epi32(k2, four), k3 = _mm256_add_epi32(k3, four);
  }
  for (; k <= lastSegment; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(U + first[k]), _mm256_set1_epi32(k));
}

namespace {

// Eight blends at once, each lane as BlendOutputsPlain computes it where it qualifies for
// the double blend; ok holds the lanes that qualify (the others are left to BlendOne).
inline __m256i BlendLanes8(__m256i c1, __m256i c2, __m256 w, __m256i& ok) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256 weightOk =
      _mm256_or_ps(_mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_EQ_OQ),
                   _mm256_and_ps(_mm256_cmp_ps(w, _mm256_set1_ps(0x1p-21f), _CMP_GE_OQ),
                                 _mm256_cmp_ps(w, _mm256_set1_ps(1.0f), _CMP_LE_OQ)));
  const __m256i topZero =
      _mm256_cmpeq_epi32(_mm256_srli_epi32(_mm256_or_si256(c1, c2), 24), _mm256_setzero_si256());
  ok = _mm256_and_si256(_mm256_castps_si256(weightOk), topZero);
  const __m256d wLow = LowDoubles(w), wHigh = HighDoubles(w);
  __m256i result = _mm256_setzero_si256();
  // Unrolled: each channel's shift is then a constant.
#pragma GCC unroll 3
  for (int channel = 0; channel < 3; ++channel) {
    const __m256i a = _mm256_and_si256(_mm256_srli_epi32(c1, 8 * channel), byte);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(c2, 8 * channel), byte);
    const __m256i diff = _mm256_sub_epi32(a, b);
    // b + w * (a - b), exact, converted with the default rounding: to nearest, halves to even.
    const __m256d vLow = _mm256_add_pd(LowDoubles(b), _mm256_mul_pd(wLow, LowDoubles(diff)));
    const __m256d vHigh = _mm256_add_pd(HighDoubles(b), _mm256_mul_pd(wHigh, HighDoubles(diff)));
    result = _mm256_or_si256(result, _mm256_slli_epi32(Ints8(vLow, vHigh), 8 * channel));
  }
  return result;
}

}  // namespace

// Eight outputs at a time; the SSE2 form finishes the line.
void BlendOutputsAvx2(const TColor* L, const TColor* R, const float* S, int count, TColor* out, int from) {
  int o = from;
  for (; o + 8 <= count; o += 8) {
    __m256i ok;
    const __m256i result =
        BlendLanes8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(L + o)),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(R + o)), _mm256_loadu_ps(S + o), ok);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), result);
    for (unsigned rest = ~unsigned(Bits8(ok)) & 0xFFu; rest != 0; rest &= rest - 1) {
      const int lane = o + __builtin_ctz(rest);
      out[lane] = BlendOne(L[lane], R[lane], S[lane]);
    }
  }
  BlendOutputsSse2(L, R, S, count, out, o);
}

// Eight lines side by side, and back (Transpose8.h).
void Interleave8Avx2(const void* inLines, std::size_t stride, int count, void* outLines) {
  InterleaveLines<8>(inLines, stride, count, outLines);
}

void Separate8Avx2(const void* inLines, int count, void* outLines, std::size_t stride) {
  SeparateLines<8>(inLines, count, outLines, stride);
}

namespace {

// Element r of eight interleaved lines.
inline __m256i LoadLine8(const TColor* in, std::size_t stride, int r) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + std::size_t(r) * stride));
}

// One step of the walk below for the lanes in `step` (all bits set in a lane that steps):
// d = d - s, s = 1, on to the next input element; lanes whose input is used up leave
// `active` instead, noting the output o where they stopped. `step` then keeps the lanes
// that need another step.
inline void StepLanes(__m256i& step, __m256i& active, __m256& s, __m256& d, __m256i& k, __m256i& at,
                      __m256i lastElement, __m256i rowStep, int o, int* exhaustedAt) {
  const __m256i usedUp = _mm256_andnot_si256(_mm256_cmpgt_epi32(lastElement, k), step);  // k >= last
  if (!_mm256_testz_si256(usedUp, usedUp)) {
    for (unsigned rest = unsigned(Bits8(usedUp)); rest != 0; rest &= rest - 1) {
      exhaustedAt[__builtin_ctz(rest)] = o;
    }
    active = _mm256_andnot_si256(usedUp, active);
    step = _mm256_andnot_si256(usedUp, step);
  }
  const __m256 stepping = _mm256_castsi256_ps(step);
  d = _mm256_blendv_ps(d, _mm256_sub_ps(d, s), stepping);
  s = _mm256_blendv_ps(s, _mm256_set1_ps(1.0f), stepping);
  k = _mm256_sub_epi32(k, step);  // a stepping lane holds -1
  at = _mm256_add_epi32(at, _mm256_and_si256(step, rowStep));
  step = _mm256_and_si256(step, _mm256_castps_si256(_mm256_cmp_ps(s, d, _CMP_LT_OQ)));
}

}  // namespace

// Walk on eight neighbouring columns at once (len >= 2 rows): in[y * stride + j] is element
// y of column j, G[y * 8 + j] its inverse position y, and column j's outputs go to
// out[y * outStride + j]. Each lane takes the steps, float operations and blends of Walk on its
// own column: at each output every lane whose s < d steps through its input, again while
// some lane still has s < d, lanes stepping under a mask, so every lane sees exactly its own
// sequence. A lane whose input is used up stops there; its remaining outputs take its last
// element afterwards. As Walk does, the walk records the two elements and the weight of
// each closed output, a chunk of outputs at a time, and blends the chunk after it. As Walk,
// it has CheckWalk check the columns whose steps fold back or overflow: it keeps the
// largest bits of every d taken from G, which as unsigned integers lie below those of
// infinity for the d that are neither negative nor infinite.
void WalkColumns8Avx2(const TColor* in, std::size_t stride, int len, const float* G, TColor* out,
                      std::size_t outStride) {
  constexpr int kChunk = 32;
  alignas(32) TColor L[kChunk * 8], R[kChunk * 8];
  alignas(32) float S[kChunk * 8];
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i rowStep = _mm256_set1_epi32(int(stride));
  const __m256i lastElement = _mm256_set1_epi32(len - 1);
  const __m256i two = _mm256_set1_epi32(2), minusTwo = _mm256_set1_epi32(-2);
  const int* base = reinterpret_cast<const int*>(in);
  __m256 s = _mm256_set1_ps(1.0f);
  __m256 d = _mm256_loadu_ps(G + 8);
  __m256i dBits = _mm256_castps_si256(d);
  // The input element on the right, k, and its index k * stride + lane; the walk's two
  // elements are always in[k - 1] and in[k], fetched at each closed output.
  __m256i k = _mm256_set1_epi32(1);
  __m256i at = _mm256_add_epi32(lanes, rowStep);
  __m256i active = _mm256_set1_epi32(-1);  // lanes whose input lasts
  int exhaustedAt[8];
  for (int& e : exhaustedAt) e = len - 1;
  int o = 0;
  bool usedUp = false;
  while (o < len - 1 && !usedUp) {
    const int chunkStart = o;
    int n = 0;
    for (; n < kChunk && o < len - 1; ++n, ++o) {
      // Two steps are taken without looking whether any lane needs them (a step with no
      // lane changes nothing), which spares the branch on the usual counts; more are rare.
      __m256i step = _mm256_and_si256(active, _mm256_castps_si256(_mm256_cmp_ps(s, d, _CMP_LT_OQ)));
      StepLanes(step, active, s, d, k, at, lastElement, rowStep, o, exhaustedAt);
      StepLanes(step, active, s, d, k, at, lastElement, rowStep, o, exhaustedAt);
      while (!_mm256_testz_si256(step, step)) {
        StepLanes(step, active, s, d, k, at, lastElement, rowStep, o, exhaustedAt);
      }
      if (_mm256_testz_si256(active, active)) {
        usedUp = true;
        break;
      }
      // Where every lane that lasts lies at most two elements from lane 0 (the usual case),
      // the rows around lane 0's element are read whole and each lane picks its own, without
      // a branch on how far apart they are; otherwise the elements are gathered.
      __m256i cl, cr;
      const int k0 = _mm_cvtsi128_si32(_mm256_castsi256_si128(k));
      const __m256i delta = _mm256_sub_epi32(k, _mm256_set1_epi32(k0));
      const __m256i far =
          _mm256_or_si256(_mm256_cmpgt_epi32(delta, two), _mm256_cmpgt_epi32(minusTwo, delta));
      if (_mm256_testz_si256(far, active) && k0 >= 3 && k0 + 2 <= len - 1) {
        const __m256i down2 = _mm256_cmpeq_epi32(delta, minusTwo);
        const __m256i down1 = _mm256_cmpeq_epi32(delta, _mm256_set1_epi32(-1));
        const __m256i up1 = _mm256_cmpeq_epi32(delta, _mm256_set1_epi32(1));
        const __m256i up2 = _mm256_cmpeq_epi32(delta, two);
        const __m256i m3 = LoadLine8(in, stride, k0 - 3), m2 = LoadLine8(in, stride, k0 - 2);
        const __m256i m1 = LoadLine8(in, stride, k0 - 1), c0 = LoadLine8(in, stride, k0);
        const __m256i p1 = LoadLine8(in, stride, k0 + 1), p2 = LoadLine8(in, stride, k0 + 2);
        cl = _mm256_blendv_epi8(_mm256_blendv_epi8(m1, m3, down2), m2, down1);
        cl = _mm256_blendv_epi8(_mm256_blendv_epi8(cl, c0, up1), p1, up2);
        cr = _mm256_blendv_epi8(_mm256_blendv_epi8(c0, m2, down2), m1, down1);
        cr = _mm256_blendv_epi8(_mm256_blendv_epi8(cr, p1, up1), p2, up2);
      } else {
        cl = _mm256_i32gather_epi32(base, _mm256_sub_epi32(at, rowStep), 4);
        cr = _mm256_i32gather_epi32(base, at, 4);
      }
      // A lane whose input is used up records black at weight 0, a blend that raises
      // nothing; its output is overwritten afterwards.
      _mm256_store_si256(reinterpret_cast<__m256i*>(L + 8 * n), _mm256_and_si256(cl, active));
      _mm256_store_si256(reinterpret_cast<__m256i*>(R + 8 * n), _mm256_and_si256(cr, active));
      _mm256_store_ps(S + 8 * n, _mm256_and_ps(s, _mm256_castsi256_ps(active)));
      s = _mm256_sub_ps(s, d);
      if (o + 2 != len) {
        d = _mm256_sub_ps(_mm256_loadu_ps(G + 8 * (o + 2)), _mm256_loadu_ps(G + 8 * (o + 1)));
        dBits = _mm256_max_epu32(dBits, _mm256_castps_si256(d));
      }
    }
    for (int r = 0; r < n; ++r) {
      __m256i ok;
      const __m256i blended = BlendLanes8(_mm256_load_si256(reinterpret_cast<const __m256i*>(L + 8 * r)),
                                          _mm256_load_si256(reinterpret_cast<const __m256i*>(R + 8 * r)),
                                          _mm256_load_ps(S + 8 * r), ok);
      TColor* row = out + std::size_t(chunkStart + r) * outStride;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), blended);
      for (unsigned rest = ~unsigned(Bits8(ok)) & 0xFFu; rest != 0; rest &= rest - 1) {
        const int lane = __builtin_ctz(rest);
        row[lane] = BlendOne(L[8 * r + lane], R[8 * r + lane], S[8 * r + lane]);
      }
    }
  }
  const __m256i infinity = _mm256_set1_epi32(0x7F800000);
  for (unsigned rest = unsigned(Bits8(_mm256_cmpeq_epi32(_mm256_max_epu32(dBits, infinity), dBits))); rest != 0;
       rest &= rest - 1) {
    const int lane = __builtin_ctz(rest);
    CheckWalk(in + lane, stride, len, G + lane, 8);
  }
  const TColor* last = in + std::size_t(len - 1) * stride;
  for (int lane = 0; lane < 8; ++lane) {
    for (int e = exhaustedAt[lane]; e < len - 1; ++e) out[std::size_t(e) * outStride + lane] = last[lane];
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + std::size_t(len - 1) * outStride),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last)));
}

// Eight pixels at a time: 24 bytes read as 32 (while the row holds those), each half's four
// pixels moved into a 128-bit lane and spread to 32 bits; the plain form finishes.
void ReadRow24Avx2(const std::uint8_t* bgr, int count, TColor* out) {
  const __m256i halves = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i spread = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,
                                          2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  int x = 0;
  for (; x + 11 <= count; x += 8) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgr + 3 * x));
    const __m256i pixels = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, halves), spread);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), pixels);
  }
  ReadRow24Plain(bgr + 3 * x, count - x, out + x);
}

// Eight pixels at a time: each lane's four pixels packed to 12 bytes, the two runs joined and
// stored as 16 and 8 bytes; the plain form finishes.
void WriteRow24Avx2(const TColor* in, int count, std::uint8_t* bgr) {
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, pack), join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + 3 * x), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bgr + 3 * x + 16), _mm256_extracti128_si256(bytes, 1));
  }
  WriteRow24Plain(in + x, count - x, bgr + 3 * x);
}

}  // namespace qx::engine
