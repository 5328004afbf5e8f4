#include "engine/MeshWarpUnit.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "engine/CatmullRomUnit.h"
#include "engine/EngineMath.h"
#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"

namespace qx {

namespace {

// Per-line working storage, made once per call for the longest line.
struct LineScratch {
  LineScratch() = default;
  explicit LineScratch(std::size_t n) { Resize(n); }
  void Resize(std::size_t n) {
    G.resize(n), S.resize(n), U.resize(n + kRunWidth), first.resize(n + 2);
    left.resize(n), right.resize(n);
  }
  static constexpr int kRunWidth = 8;  // see Segments
  std::vector<float> G;       // inverse positions
  std::vector<float> S;       // the walk's weight at each closed output
  std::vector<int> U;         // the map segment of each position
  std::vector<int> first;     // per map element, the first position beyond it (0 and len
                              // standing before and after the elements that count)
  std::vector<TColor> left, right;  // the walk's two input elements at each closed output
};

// Writes k over U[first[k] .. first[k] + kRunWidth - 1] for k = 0..lastSegment in order.
QX_TARGET_AVX512 void FillRunsAvx512(const int* first, int lastSegment, int* U) {
  for (int k = 0; k <= lastSegment; ++k) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(U + first[k]), _mm256_set1_epi32(k));
  }
}

void FillRuns(const int* first, int lastSegment, int* U) {
  static_assert(LineScratch::kRunWidth == 8);
  if (engine::ActiveIsa() == engine::Isa::kAvx512) {
    FillRunsAvx512(first, lastSegment, U);
    return;
  }
  for (int k = 0; k <= lastSegment; ++k) {
    const __m128i value = _mm_set1_epi32(k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(U + first[k]), value);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(U + first[k] + 4), value);
  }
}

// U[x] = the segment of output position x: starting from u = 0 and carrying over from one x
// to the next, u advances while map[u + 1] < x, stopping at the last segment len - 2.
// Where map[1..len-2] does not decrease, that is the number of those elements below x, or
// the last i whose element lies below x: element i lies below every x >= first[i] =
// floor(map[i]) + 1 (clamped to 0..len), and first[] does not decrease either. Each i
// writes itself over the positions first[i] .. first[i] + kRunWidth - 1 in order, later
// ones overwriting earlier ones; that covers every position when no two successive starts
// (0 before the first, len after the last) lie more than kRunWidth apart. Otherwise the
// last i written at each position is carried forward to the positions after it.
void Segments(const float* map, int len, int* U, int* first) {
  constexpr int kRun = LineScratch::kRunWidth;
  const int lastSegment = len - 2;
  // map[i] >= map[i - 1] for i = 2..lastSegment (false on NaN), four at a time.
  __m128 ordered = _mm_castsi128_ps(_mm_set1_epi32(-1));
  int i = 2;
  for (; i + 4 <= lastSegment + 1; i += 4) {
    ordered = _mm_and_ps(ordered, _mm_cmpge_ps(_mm_loadu_ps(map + i), _mm_loadu_ps(map + i - 1)));
  }
  bool isOrdered = _mm_movemask_ps(ordered) == 15;
  for (; i <= lastSegment; ++i) isOrdered &= map[i] >= map[i - 1];
  if (lastSegment == 1) isOrdered = map[1] == map[1];  // a lone NaN is below no x
  if (isOrdered) {
    // first[k] for k = 1..lastSegment, four at a time (no NaN here: every element was
    // compared), and the widest step between successive starts.
    const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd(), top = _mm_set1_pd(len);
    int k = 1;
    for (; k + 4 <= lastSegment + 1; k += 4) {
      const __m128 v = _mm_loadu_ps(map + k);
      const __m128d lo = _mm_min_pd(_mm_max_pd(_mm_add_pd(_mm_cvtps_pd(v), one), zero), top);
      const __m128d hi = _mm_min_pd(
          _mm_max_pd(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), one), zero), top);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(first + k),
                       _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi)));
    }
    for (; k <= lastSegment; ++k) {
      const double at = std::min(std::max(double(map[k]) + 1.0, 0.0), double(len));  // floor + 1
      first[k] = static_cast<int>(at);
    }
    first[0] = 0;
    first[lastSegment + 1] = len;
    // Some step first[k] - first[k - 1] (k = 1..lastSegment + 1) wider than kRun.
    const __m128i run = _mm_set1_epi32(kRun);
    __m128i wide = _mm_setzero_si128();
    k = 1;
    for (; k + 4 <= lastSegment + 2; k += 4) {
      const __m128i step = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + k)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + k - 1)));
      wide = _mm_or_si128(wide, _mm_cmpgt_epi32(step, run));
    }
    bool anyWide = _mm_movemask_epi8(wide) != 0;
    for (; k <= lastSegment + 1; ++k) anyWide |= first[k] - first[k - 1] > kRun;
    if (!anyWide) {  // U holds len + kRun elements
      FillRuns(first, lastSegment, U);
      return;
    }
    std::fill(U, U + len, 0);
    for (k = 1; k <= lastSegment; ++k) {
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

// G[x] = the input position that output position x comes from: u + (x - map[u]) /
// (map[u+1] - map[u]) in extended precision, stored as float, with u the last segment whose
// right end lies at or beyond x. The scan stops at the last segment, which extrapolates
// when the map stops short.
float InverseExtended(const float* map, int u, int x) {
  const Extended num = Extended(x) - map[u];
  const Extended den = Extended(map[u + 1]) - map[u];
  return static_cast<float>(Extended(u) + Divide(num, den));
}

// In double: num, den and q carry relative errors of at most 2^-53, 2^-53 and 3*2^-53, the
// sum another 2^-53 of itself, the extended form far less; where the double result is clear
// of float rounding boundaries by slack = (|q| + |g|) * 2^-50, both round alike (SafeFloat,
// two lanes at a time). Other positions, and flat map steps, take the extended form.
// The elements of a 16-element window (its halves low and high) at eight indices (each
// below 16).
QX_TARGET_AVX512 inline __m256 Pick8(__m256 low, __m256 high, __m256i index) {
  return _mm256_permutex2var_ps(low, index, high);
}

// Eight positions at a time, each lane as the pairs below compute it, from position 0 up to
// the last whole block; answers where it stopped.
QX_TARGET_AVX512 int InversePositionsAvx512(const float* map, int len, float* G, const int* U) {
  const __m512d magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(0x7FFFFFFFFFFFFFFF));
  const __m256i eight = _mm256_set1_epi32(8);
  __m256i xi = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int x = 0;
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
    const __m512d left = engine::ToDoubles8(leftF);
    const __m512d right = engine::ToDoubles8(rightF);
    const __m512d q = _mm512_div_pd(_mm512_sub_pd(engine::ToDoubles8(xi), left),
                                    _mm512_sub_pd(right, left));
    const __m512d g = _mm512_add_pd(engine::ToDoubles8(u), q);
    const __m512d slack = _mm512_mul_pd(
        _mm512_add_pd(_mm512_and_pd(q, magnitude), _mm512_and_pd(g, magnitude)),
        _mm512_set1_pd(3 * 0x1p-50));
    const __m512d lo = _mm512_sub_pd(g, slack), hi = _mm512_add_pd(g, slack);
    const __m256 f = engine::ToFloats8(lo);
    const __mmask8 ok =
        _mm512_cmp_pd_mask(_mm512_sub_pd(hi, lo), _mm512_set1_pd(1e300), _CMP_LT_OQ) &
        _mm256_cmpeq_epi32_mask(_mm256_castps_si256(f), _mm256_castps_si256(engine::ToFloats8(hi)));
    _mm256_storeu_ps(G + x, f);
    for (unsigned rest = ~unsigned(ok) & 0xFFu; rest != 0; rest &= rest - 1) {
      const int lane = x + __builtin_ctz(rest);
      G[lane] = InverseExtended(map, U[lane], lane);
    }
  }
  return x;
}

void InversePositions(const float* map, int len, float* G, int* U, int* first) {
  Segments(map, len, U, first);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  int x = 0;
  if (engine::ActiveIsa() == engine::Isa::kAvx512) x = InversePositionsAvx512(map, len, G, U);
  __m128d xs = _mm_set_pd(x + 1, x);
  for (; x + 2 <= len; x += 2, xs = _mm_add_pd(xs, _mm_set1_pd(2))) {
    const int u0 = U[x], u1 = U[x + 1];
    const __m128d left = _mm_cvtps_pd(_mm_setr_ps(map[u0], map[u1], 0, 0));
    const __m128d right = _mm_cvtps_pd(_mm_setr_ps(map[u0 + 1], map[u1 + 1], 0, 0));
    const __m128d q = _mm_div_pd(_mm_sub_pd(xs, left), _mm_sub_pd(right, left));
    const __m128d g = _mm_add_pd(_mm_set_pd(u1, u0), q);
    const __m128d slack = _mm_mul_pd(_mm_add_pd(_mm_and_pd(q, magnitude), _mm_and_pd(g, magnitude)),
                                     _mm_set1_pd(3 * 0x1p-50));
    const __m128d lo = _mm_sub_pd(g, slack), hi = _mm_add_pd(g, slack);
    const __m128 f = _mm_cvtpd_ps(lo);
    const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(f), _mm_castps_si128(_mm_cvtpd_ps(hi)));
    const int ok = _mm_movemask_pd(_mm_cmplt_pd(_mm_sub_pd(hi, lo), _mm_set1_pd(1e300))) &
                   _mm_movemask_ps(_mm_castsi128_ps(same));
    _mm_storel_pi(reinterpret_cast<__m64*>(G + x), f);
    if (!(ok & 1)) G[x] = InverseExtended(map, u0, x);
    if (!(ok & 2)) G[x + 1] = InverseExtended(map, u1, x + 1);
  }
  if (x < len) G[x] = InverseExtended(map, U[x], x);
}

// out[o] = lerpColor(L[o], R[o], Real48(S[o])) for o < count, where a lane qualifies
// (colours with a zero top byte, weights 0 or in [2^-21, 1], which 48-bit reals hold
// exactly) with the double blend, otherwise with the extended form.
inline TColor BlendOne1(TColor c1, TColor c2, float s) {
  const bool ok = engine::FastBlendWeight(s) && ((c1 | c2) >> 24) == 0;
  return ok ? engine::BlendFast(c1, c2, s) : engine::BlendExact(c1, c2, engine::Store48(s));
}

inline void BlendOne(const TColor* L, const TColor* R, const float* S, int o, TColor* out) {
  out[o] = BlendOne1(L[o], R[o], S[o]);
}

// Eight blends at once, each lane as BlendFast4 computes it; ok tells the lanes that qualify
// (the others are to be blended by BlendOne).
QX_TARGET_AVX512 inline __m256i BlendLanes8(__m256i c1, __m256i c2, __m256 w, __mmask8& ok) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  ok = (_mm256_cmp_ps_mask(w, _mm256_setzero_ps(), _CMP_EQ_OQ) |
        (_mm256_cmp_ps_mask(w, _mm256_set1_ps(0x1p-21f), _CMP_GE_OQ) &
         _mm256_cmp_ps_mask(w, _mm256_set1_ps(1.0f), _CMP_LE_OQ))) &
       _mm256_testn_epi32_mask(_mm256_or_si256(c1, c2), _mm256_set1_epi32(int(0xFF000000u)));
  const __m512d wd = engine::ToDoubles8(w);
  __m256i result = _mm256_setzero_si256();
  for (int channel = 0; channel < 3; ++channel) {
    const __m256i a = _mm256_and_si256(_mm256_srli_epi32(c1, 8 * channel), byte);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(c2, 8 * channel), byte);
    // b + w * (a - b), exact, converted with the default rounding: to nearest, halves to even.
    const __m512d v = _mm512_add_pd(engine::ToDoubles8(b),
                                    _mm512_mul_pd(wd, engine::ToDoubles8(_mm256_sub_epi32(a, b))));
    result = _mm256_or_si256(result, _mm256_slli_epi32(engine::ToInts8(v), 8 * channel));
  }
  return result;
}

// BlendOutputs eight lanes at a time; answers where it stopped.
QX_TARGET_AVX512 int BlendOutputsAvx512(const TColor* L, const TColor* R, const float* S, int count,
                                        TColor* out) {
  int o = 0;
  for (; o + 8 <= count; o += 8) {
    __mmask8 ok;
    const __m256i result =
        BlendLanes8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(L + o)),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(R + o)), _mm256_loadu_ps(S + o), ok);
    _mm256_mask_storeu_epi32(out + o, ok, result);
    for (unsigned rest = ~unsigned(ok) & 0xFFu; rest != 0; rest &= rest - 1) {
      BlendOne(L, R, S, o + __builtin_ctz(rest), out);
    }
  }
  return o;
}

void BlendOutputs(const TColor* L, const TColor* R, const float* S, int count, TColor* out) {
  int o = 0;
  if (engine::ActiveIsa() == engine::Isa::kAvx512) o = BlendOutputsAvx512(L, R, S, count, out);
  for (; o + 4 <= count; o += 4) {
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(L + o));
    const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R + o));
    const __m128 w = _mm_loadu_ps(S + o);
    const __m128 weightOk = _mm_or_ps(
        _mm_cmpeq_ps(w, _mm_setzero_ps()),
        _mm_and_ps(_mm_cmpge_ps(w, _mm_set1_ps(0x1p-21f)), _mm_cmple_ps(w, _mm_set1_ps(1.0f))));
    if ((engine::ZeroTopBytes4(c1, c2) & _mm_movemask_ps(weightOk)) != 15) {
      for (int k = 0; k < 4; ++k) BlendOne(L, R, S, o + k, out);
      continue;
    }
    const __m128i result =
        engine::BlendFast4(c1, c2, _mm_cvtps_pd(w), _mm_cvtps_pd(_mm_movehl_ps(w, w)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), result);
  }
  for (; o < count; ++o) BlendOne(L, R, S, o, out);
}

// The walk over the input and the output together (len >= 2). Between two closed outputs it
// steps through the input while the part of the current step still to cross (s) is less
// than the distance to the next output boundary (d); at each closed output it records the
// two input elements it lies between and the weight s, which BlendOutputs turns into
// out[0..len-2]. Every new s and d is a float. out[len-1] takes in[len-1], and once the
// input is used up the remaining outputs take its last element too.
void Walk(const TColor* in, int len, const float* G, LineScratch& w, TColor* out) {
  TColor* L = w.left.data();
  TColor* R = w.right.data();
  float* S = w.S.data();
  float s = 1.0f;
  float d = G[1];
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
  }
  BlendOutputs(L, R, S, o, out);
  std::fill(out + o, out + len - 1, in[len - 1]);
  out[len - 1] = in[len - 1];
}

void Resample(const TColor* in, int len, const float* map, LineScratch& w, TColor* out) {
  if (len <= 0) return;
  if (len == 1) {
    out[0] = in[0];
    return;
  }
  InversePositions(map, len, w.G.data(), w.U.data(), w.first.data());
  Walk(in, len, w.G.data(), w, out);
}

// Eight lines of 32-bit elements side by side: out[x * 8 + j] = in[j * stride + x] for
// x < count, j < 8, by 8 x 8 tiles.
QX_TARGET_AVX512 void Interleave8(const void* inLines, std::size_t stride, int count, void* outLines) {
  const float* in = static_cast<const float*>(inLines);
  float* out = static_cast<float*>(outLines);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    __m256 r[8];
    for (int j = 0; j < 8; ++j) r[j] = _mm256_loadu_ps(in + std::size_t(j) * stride + std::size_t(x));
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    float* o = out + std::size_t(x) * 8;
    _mm256_storeu_ps(o + 0, _mm256_permute2f128_ps(u0, u4, 0x20));
    _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(u1, u5, 0x20));
    _mm256_storeu_ps(o + 16, _mm256_permute2f128_ps(u2, u6, 0x20));
    _mm256_storeu_ps(o + 24, _mm256_permute2f128_ps(u3, u7, 0x20));
    _mm256_storeu_ps(o + 32, _mm256_permute2f128_ps(u0, u4, 0x31));
    _mm256_storeu_ps(o + 40, _mm256_permute2f128_ps(u1, u5, 0x31));
    _mm256_storeu_ps(o + 48, _mm256_permute2f128_ps(u2, u6, 0x31));
    _mm256_storeu_ps(o + 56, _mm256_permute2f128_ps(u3, u7, 0x31));
  }
  for (; x < count; ++x) {
    for (int j = 0; j < 8; ++j) out[std::size_t(x) * 8 + std::size_t(j)] = in[std::size_t(j) * stride + std::size_t(x)];
  }
}

// The inverse: out[j * stride + x] = in[x * 8 + j] (an 8 x 8 tile is its own transpose's
// inverse, so the tiles go through Interleave8 with the strides swapped).
QX_TARGET_AVX512 void Separate8(const void* inLines, int count, void* outLines, std::size_t stride) {
  const float* in = static_cast<const float*>(inLines);
  float* out = static_cast<float*>(outLines);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    alignas(32) float tile[64];
    Interleave8(in + std::size_t(x) * 8, 8, 8, tile);
    for (int j = 0; j < 8; ++j) {
      _mm256_storeu_ps(out + std::size_t(j) * stride + std::size_t(x), _mm256_load_ps(tile + 8 * j));
    }
  }
  for (; x < count; ++x) {
    for (int j = 0; j < 8; ++j) out[std::size_t(j) * stride + std::size_t(x)] = in[std::size_t(x) * 8 + std::size_t(j)];
  }
}

// Element r of eight interleaved lines.
QX_TARGET_AVX512 inline __m256i LoadLine8(const TColor* in, std::size_t stride, int r) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + std::size_t(r) * stride));
}

// One step of the walk below for the lanes in `step`: d = d - s, s = 1, on to the next
// input element; lanes whose input is used up leave `active` instead, noting the output o
// where they stopped. `step` then keeps the lanes that need another step.
QX_TARGET_AVX512 inline void StepLanes(__mmask8& step, __mmask8& active, __m256& s, __m256& d, __m256i& k,
                                       __m256i& at, __m256i lastElement, __m256i rowStep, int o,
                                       int* exhaustedAt) {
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

// Walk on eight neighbouring columns at once (len >= 2 rows): in[y * stride + j] is element
// y of column j, G[y * 8 + j] its inverse position y, and column j's outputs go to
// out[y * stride + j]. Each lane takes the steps, float operations and blends of Walk on its
// own column: at each output every lane whose s < d steps through its input, again while
// some lane still has s < d, lanes stepping under a mask, so every lane sees exactly its own
// sequence. A lane whose input is used up stops there; its remaining outputs take its
// last element afterwards.
QX_TARGET_AVX512 void WalkColumns8(const TColor* in, std::size_t stride, int len, const float* G,
                                   TColor* out) {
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
        row[lane] = BlendOne1(L[lane], R[lane], S[lane]);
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

// The straight continuation of the chord of knots a and b at p, rounded to float.
float ChordAt(const float* X, const float* Y, int a, int b, float p) {
  const Extended slope = Divide(Extended(Y[b]) - Y[a], Extended(X[b]) - X[a]);
  return static_cast<float>(Extended(Y[b]) + (Extended(p) - X[b]) * slope);
}

// A curve of the warp at the positions P[0..count-1]. A request out of range shows the
// catmullRom message as every request does; the curve is then completed instead of left
// with another curve's samples: the samples that pass the range check take the spline, the
// others continue the first or last knot chord in a straight line (one knot: its ordinate).
void Curve(const float* X, const float* Y, int n, const float* P, float* out, int count) {
  if (catmullRom(X, Y, n, P, out, count)) return;
  if (n < 1) {
    std::fill(out, out + count, 0.0f);
    return;
  }
  const int direction = (n >= 2 && X[0] < X[1]) ? 1 : -1;
  auto before = [&](float p) { return direction > 0 ? p < X[0] : p > X[0]; };
  auto after = [&](float p) { return direction > 0 ? p > X[n - 1] : p < X[n - 1]; };
  int i0 = 0;
  while (i0 < count && before(P[i0])) ++i0;
  int i1 = count;
  while (i1 > i0 && after(P[i1 - 1])) --i1;
  if (i0 < i1) catmullRom(X, Y, n, P + i0, out + i0, i1 - i0);  // in range: no message
  for (int i = 0; i < count; ++i) {
    if (i >= i0 && i < i1) continue;
    if (n == 1) {
      out[i] = Y[0];
    } else if (before(P[i])) {
      out[i] = ChordAt(X, Y, 1, 0, P[i]);
    } else {
      out[i] = ChordAt(X, Y, n - 2, n - 1, P[i]);
    }
  }
}

// Whether catmullRom takes samples first..last on the knots X[0..n-1] (n >= 1) without
// finding them out of range: the same test it makes.
bool SamplesInRange(const float* X, int n, float first, float last) {
  const int direction = (n >= 2 && X[0] < X[1]) ? 1 : -1;
  return direction > 0 ? !(first < X[0] || last > X[n - 1]) : !(first > X[0] || last < X[n - 1]);
}

void CheckCounts(const TMalha& m) {
  if (m.Colunas < 2 || m.Colunas > kMalhaSlots || m.Linhas < 2 || m.Linhas > kMalhaSlots) {
    throw EMalhaInvalida(kMalhaInvalida);
  }
}

}  // namespace

TColor lerpColor(TColor c1, TColor c2, Real48 w) { return engine::BlendExact(c1, c2, w); }

void readRow(const Bitmap& picture, int y, TColor* line) { picture.ReadRow(y, line); }

void resampleLine(const TColor* in, int len, const float* map, TColor* out) {
  LineScratch scratch(static_cast<std::size_t>(std::max(len, 0)));
  Resample(in, len, map, scratch, out);
}

namespace {

// The tables and planes of a warp.
struct WarpStorage {
  void Resize(std::size_t w, std::size_t h, std::size_t nc, std::size_t nr) {
    const std::size_t longest = std::max(w, h);
    positions.resize(longest), spline.resize(longest);
    scratch.Resize(longest);
    XS.resize(h * nc), XD.resize(h * nc);
    YI.resize(nr * w), YD.resize(nr * w);
    plane.resize(w * h), result.resize(w * h);
    lineIn.resize(longest), lineOut.resize(longest);
    lineG.resize(8 * longest), blockG.resize(8 * longest);
    lines.resize(8 * w), laneIn.resize(8 * w), laneOut.resize(8 * w);
  }
  // Gives the memory back after a call on a picture larger than the ones kept.
  struct Release {
    WarpStorage& storage;
    std::size_t pixels;
    ~Release() {
      if (pixels > kKeptPixels) storage = WarpStorage();
    }
  };
  static constexpr std::size_t kKeptPixels = std::size_t(1) << 21;

  std::vector<float> positions, spline;
  LineScratch scratch;
  std::vector<float> XS, XD, YI, YD;
  std::vector<TColor> plane, result, lineIn, lineOut;
  // Eight lines walked side by side: their inverse positions line by line (lineG) and
  // interleaved (blockG); for rows, the lines read (lines), interleaved (laneIn) and the
  // interleaved results (laneOut).
  std::vector<float> lineG, blockG;
  std::vector<TColor> lines, laneIn, laneOut;
};

// Lines 0..count-1: eight at a time through block where blocks are allowed and it succeeds
// (it answers false having changed nothing), one at a time through line otherwise.
template <class Block, class Line>
void InBlocksOfEight(std::size_t count, bool blocks, const Block& block, const Line& line) {
  std::size_t i = 0;
  if (blocks) {
    for (; i + 8 <= count; i += 8) {
      if (!block(i)) {
        for (std::size_t j = 0; j < 8; ++j) line(i + j);
      }
    }
  }
  for (; i < count; ++i) line(i);
}

void Warp(const Bitmap& source, const TMalha& S, const TMalha& D, Bitmap& output) {
  const int nc = S.Colunas;
  const int nr = S.Linhas;
  const int W = source.Width();
  const int H = source.Height();
  if (W <= 0 || H <= 0) {
    output = source;
    return;
  }
  const std::size_t w = std::size_t(W), h = std::size_t(H);
  const std::size_t longest = std::max(w, h);

  // Working storage, kept by the thread from one call to the next (sized for this call;
  // every element is written before it is read).
  thread_local WarpStorage storage;
  storage.Resize(w, h, std::size_t(nc), std::size_t(nr));
  const WarpStorage::Release release{storage, w * h};
  std::vector<float>& positions = storage.positions;
  std::vector<float>& spline = storage.spline;
  LineScratch& scratch = storage.scratch;
  std::vector<float>& XS = storage.XS;
  std::vector<float>& XD = storage.XD;
  std::vector<float>& YI = storage.YI;
  std::vector<float>& YD = storage.YD;
  std::vector<TColor>& plane = storage.plane;
  std::vector<TColor>& result = storage.result;
  std::vector<TColor>& lineIn = storage.lineIn;
  std::vector<TColor>& lineOut = storage.lineOut;
  std::vector<float>& lineG = storage.lineG;
  std::vector<float>& blockG = storage.blockG;
  const bool sideBySide = engine::ActiveIsa() == engine::Isa::kAvx512 && w * h <= std::size_t(INT_MAX);
  float knotX[kMalhaSlots], knotY[kMalhaSlots];
  for (std::size_t i = 0; i < longest; ++i) positions[i] = float(i);

  // Column curves: x as a function of y for every mesh column of S and of D.
  auto columnCurves = [&](const TMalha& m, std::vector<float>& table) {
    for (int c = 0; c < nc; ++c) {
      for (int r = 0; r < nr; ++r) {
        knotX[r] = float(m.Pontos[r][c].Y);
        knotY[r] = float(m.Pontos[r][c].X);
      }
      Curve(knotX, knotY, nr, positions.data(), spline.data(), H);
      for (std::size_t y = 0; y < h; ++y) table[y * std::size_t(nc) + std::size_t(c)] = spline[y];
    }
  };
  columnCurves(S, XS);
  columnCurves(D, XD);

  // Horizontal pass: every pixel row moves its columns from S's crossings to D's.
  auto rowCurve = [&](std::size_t y) {
    Curve(&XS[y * std::size_t(nc)], &XD[y * std::size_t(nc)], nc, positions.data(), spline.data(), W);
  };
  auto row = [&](std::size_t y) {
    rowCurve(y);
    source.ReadRow(int(y), lineIn.data());
    Resample(lineIn.data(), W, spline.data(), scratch, &plane[y * w]);
  };
  // Eight rows from y on, walked side by side (as the column blocks below).
  auto rowBlock = [&](std::size_t y) {
    for (std::size_t j = 0; j < 8; ++j) {
      if (!SamplesInRange(&XS[(y + j) * std::size_t(nc)], nc, 0.0f, float(W - 1))) return false;
    }
    try {
      for (std::size_t j = 0; j < 8; ++j) {
        rowCurve(y + j);
        InversePositions(spline.data(), W, &lineG[j * w], scratch.U.data(), scratch.first.data());
        source.ReadRow(int(y + j), &storage.lines[j * w]);
      }
      Interleave8(lineG.data(), w, W, blockG.data());
      Interleave8(storage.lines.data(), w, W, storage.laneIn.data());
      WalkColumns8(storage.laneIn.data(), 8, W, blockG.data(), storage.laneOut.data());
      Separate8(storage.laneOut.data(), W, &plane[y * w], w);
    } catch (const Exception&) {
      return false;
    }
    return true;
  };
  InBlocksOfEight(h, sideBySide && w >= 2, rowBlock, row);

  // Row curves of the intermediate mesh (D.X, S.Y) and of D, y as a function of x.
  for (int r = 0; r < nr; ++r) {
    for (int c = 0; c < nc; ++c) {
      knotX[c] = float(D.Pontos[r][c].X);
      knotY[c] = float(S.Pontos[r][c].Y);
    }
    Curve(knotX, knotY, nc, positions.data(), &YI[std::size_t(r) * w], W);
  }
  for (int r = 0; r < nr; ++r) {
    for (int c = 0; c < nc; ++c) {
      knotX[c] = float(D.Pontos[r][c].X);
      knotY[c] = float(D.Pontos[r][c].Y);
    }
    Curve(knotX, knotY, nc, positions.data(), &YD[std::size_t(r) * w], W);
  }

  // Vertical pass: every pixel column moves its rows from the intermediate mesh to D's.
  auto columnKnots = [&](std::size_t x) {
    for (int r = 0; r < nr; ++r) {
      knotX[r] = YI[std::size_t(r) * w + x];
      knotY[r] = YD[std::size_t(r) * w + x];
    }
  };
  auto column = [&](std::size_t x) {
    columnKnots(x);
    Curve(knotX, knotY, nr, positions.data(), spline.data(), H);
    for (std::size_t y = 0; y < h; ++y) lineIn[y] = plane[y * w + x];
    Resample(lineIn.data(), H, spline.data(), scratch, lineOut.data());
    for (std::size_t y = 0; y < h; ++y) result[y * w + x] = lineOut[y];
  };
  // Eight columns from x on, walked side by side. A block whose curves could show a
  // message, or that meets an error, is left to the columns one by one, which show and raise
  // exactly what they do alone, in their order (the block has then changed nothing else).
  auto block = [&](std::size_t x) {
    for (std::size_t j = 0; j < 8; ++j) {
      columnKnots(x + j);
      if (!SamplesInRange(knotX, nr, 0.0f, float(H - 1))) return false;
    }
    try {
      for (std::size_t j = 0; j < 8; ++j) {
        columnKnots(x + j);
        Curve(knotX, knotY, nr, positions.data(), spline.data(), H);
        InversePositions(spline.data(), H, &lineG[j * h], scratch.U.data(), scratch.first.data());
      }
      Interleave8(lineG.data(), h, H, blockG.data());
      WalkColumns8(&plane[x], w, H, blockG.data(), &result[x]);
    } catch (const Exception&) {
      return false;
    }
    return true;
  };
  InBlocksOfEight(w, sideBySide && h >= 2, block, column);

  output = source;
  for (std::size_t y = 0; y < h; ++y) output.WriteRow(int(y), &result[y * w]);
}

}  // namespace

void meshWarp(const Bitmap& source, const TMalha& S, const TMalha& D, Bitmap& output) {
  CheckCounts(S);
  try {
    Warp(source, S, D, output);
  } catch (const std::bad_alloc&) {  // a picture too large for the working planes
    throw EOutOfMemory(msg::OutOfMemory);
  }
}

void meshWarp(Picture& source, const TMalha& S, const TMalha& D, Picture& output) {
  const Bitmap& src = source.CanvasBitmap();
  auto warped = std::make_unique<Bitmap>();
  meshWarp(src, S, D, *warped);
  output.SetGraphic(std::move(warped));
}

}  // namespace qx
