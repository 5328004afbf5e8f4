#include "engine/CatmullRomUnit.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "engine/EngineMath.h"
#include "platform/Interaction.h"
#include "platform/Numerics.h"

namespace qx {

namespace {

int max(int a, int b) { return a > b ? a : b; }
int min(int a, int b) { return a < b ? a : b; }

// The cubic of one knot interval. Every value is a 48-bit real, held as a double (which
// holds every 48-bit real exactly).
struct Segment {
  double start = 0;
  double c0 = 0, c1 = 0, c2 = 0, c3 = 0;
};

// Coefficients of interval j (0 <= j <= n-2), in the order and precision of the method:
// each formula in extended precision from stored operands, rounded once when stored.
void MakeSegment(const float* X, const float* Y, int n, int j, Segment& g) {
  using engine::Store48Double;
  using E = Extended;
  const int j1 = max(j - 1, 0);
  const int j2 = min(j + 2, n - 1);
  const E start = Store48Double(X[j]);
  const E end = Store48Double(X[j + 1]);
  const E w = Store48Double(engine::Reciprocal(end - start));
  const E w1 = Store48Double(engine::Reciprocal(end - E(X[j1])));
  const E w2 = Store48Double(engine::Reciprocal(E(X[j2]) - start));
  const E c = Store48Double((E(Y[j + 1]) - E(Y[j])) * w);
  const E d0 = Store48Double((E(Y[j + 1]) - E(Y[j1])) * w1);
  const E d1 = Store48Double((E(Y[j2]) - E(Y[j])) * w2);
  g.start = static_cast<double>(start);
  g.c0 = Store48Double(Y[j]);
  g.c1 = static_cast<double>(d0);
  g.c2 = Store48Double(w * ((c * 3 - d0 * 2) - d1));
  g.c3 = Store48Double((w * w) * ((c * -2 + d0) + d1));
}

// Store48(f) of a float, when it keeps the float as it is (zero as +0).
inline bool StoredFloat(float f, double& out) {
  const float a = f < 0 ? -f : f;
  out = f == 0 ? 0.0 : double(f);
  return f == 0 || (a >= 0x1p-128f && a < 0x1p126f);
}

// MakeSegment without the extended route where it can: every difference the formulas take
// is checked exact in double (then it is exact in extended precision too), so each stored
// coefficient but c3 is one rounding of an exact value, which Store48OfRounded stores as the
// extended form does; c3 (whose w*w the extended form rounds before multiplying) keeps the
// extended route. Answers false, having written nothing, where a check fails (a zero
// divisor included); MakeSegment then computes the segment.
bool MakeSegmentFast(const float* X, const float* Y, int n, int j, Segment& g) {
  using engine::ExactDifference;
  using engine::Store48OfRounded;
  const int j1 = max(j - 1, 0);
  const int j2 = min(j + 2, n - 1);
  double start, end, c0;
  if (!StoredFloat(X[j], start) || !StoredFloat(X[j + 1], end) || !StoredFloat(Y[j], c0)) return false;
  double dx, dx1, dx2;
  if (!ExactDifference(end, X[j1], dx1) || !ExactDifference(end, start, dx) ||
      !ExactDifference(X[j2], start, dx2) || dx == 0 || dx1 == 0 || dx2 == 0) {
    return false;
  }
  double w, w1, w2;
  if (!Store48OfRounded(1.0 / dx, w) || !Store48OfRounded(1.0 / dx1, w1) || !Store48OfRounded(1.0 / dx2, w2)) {
    return false;
  }
  double dy, dy0, dy1;
  if (!ExactDifference(Y[j + 1], Y[j], dy) || !ExactDifference(Y[j + 1], Y[j1], dy0) ||
      !ExactDifference(Y[j2], Y[j], dy1)) {
    return false;
  }
  double c, d0, d1;
  if (!Store48OfRounded(dy * w, c) || !Store48OfRounded(dy0 * w1, d0) || !Store48OfRounded(dy1 * w2, d1)) {
    return false;
  }
  double t1, t2, c2;  // c * 3 and d0 * 2 are exact (42 and 40 bits)
  if (!ExactDifference(c * 3, d0 * 2, t1) || !ExactDifference(t1, d1, t2) || !Store48OfRounded(w * t2, c2)) {
    return false;
  }
  using E = Extended;
  g.start = start;
  g.c0 = c0;
  g.c1 = d0;
  g.c2 = c2;
  g.c3 = engine::Store48Double((E(w) * E(w)) * ((E(c) * -2 + E(d0)) + E(d1)));
  return true;
}

// ((c3*t + c2)*t + c1)*t + c0 in extended precision, rounded to float. The coefficients
// and t are 48-bit reals, exact in double: Horner's rule in double lies within
// 6*2^-53 * sum|ci||t|^i of the exact value, the extended form far closer, so where the
// double result is clear of every float rounding boundary by that margin both round alike.
// All-zero terms are exact in both. Anything else is evaluated in extended precision.
inline float Evaluate(const Segment& g, double c0, double c1, double c2, double c3, double a0,
                      double a1, double a2, double a3, double td) {
  const double at = td < 0 ? -td : td;
  const double h = ((c3 * td + c2) * td + c1) * td + c0;
  const double bound = ((a3 * at + a2) * at + a1) * at + a0;
  if (bound == 0) return static_cast<float>(h);
  float f;
  if (engine::SafeFloat(h, bound * 0x1p-49, f)) return f;
  const Extended t = td;
  return static_cast<float>(((Extended(g.c3) * t + g.c2) * t + g.c1) * t + g.c0);
}

// Two lanes of the sampling: t = Real48(p - start) by the double route and the cubic in
// double. Sets f to the two floats and answers a two-bit mask of the lanes whose float is
// certain (the route is exact and SafeFloat holds).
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
  ok = _mm_and_pd(ok, _mm_cmplt_pd(_mm_sub_pd(hi, lo), _mm_set1_pd(1e300)));
  f = _mm_cvtpd_ps(lo);
  const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(f), _mm_castps_si128(_mm_cvtpd_ps(hi)));
  return _mm_movemask_pd(ok) & _mm_movemask_ps(_mm_castsi128_ps(same));
}

// The bound's terms, as EvaluateRun takes them.
inline double Magnitude(double c) { return c < 0 ? -c : c; }

// One sample of an interval, one at a time (in extended precision where needed).
inline void EvaluateOne(const Segment& g, const float* P, float* Q, int i) {
  const double c0 = g.c0, c1 = g.c1, c2 = g.c2, c3 = g.c3;
  Q[i] = Evaluate(g, c0, c1, c2, c3, Magnitude(c0), Magnitude(c1), Magnitude(c2), Magnitude(c3),
                  engine::StoreDifference48(P[i], g.start));
}

// EvaluateRun eight lanes at a time, each lane as EvaluatePair computes it; the last
// lanes of a short block are masked off.
QX_TARGET_AVX512 void EvaluateRunAvx512(const Segment& g, const float* P, float* Q, int count) {
  const __m512d magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(0x7FFFFFFFFFFFFFFF));
  const __m512d start = _mm512_set1_pd(g.start), negStart = _mm512_set1_pd(-g.start);
  const __m512d c0 = _mm512_set1_pd(g.c0), c1 = _mm512_set1_pd(g.c1);
  const __m512d c2 = _mm512_set1_pd(g.c2), c3 = _mm512_set1_pd(g.c3);
  const __m512d a0 = _mm512_set1_pd(Magnitude(g.c0)), a1 = _mm512_set1_pd(Magnitude(g.c1));
  const __m512d a2 = _mm512_set1_pd(Magnitude(g.c2)), a3 = _mm512_set1_pd(Magnitude(g.c3));
  const __m512d zero = _mm512_setzero_pd();
  for (int i = 0; i < count; i += 8) {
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
    for (unsigned rest = lanes & ~ok & 0xFFu; rest != 0; rest &= rest - 1) {
      EvaluateOne(g, P, Q, i + __builtin_ctz(rest));
    }
  }
}

// Samples P[0..count-1] of one interval into Q: by pairs where both floats are certain,
// one at a time (in extended precision where needed) otherwise.
void EvaluateRun(const Segment& g, const float* P, float* Q, int count) {
  if (engine::ActiveIsa() == engine::Isa::kAvx512) {
    EvaluateRunAvx512(g, P, Q, count);
    return;
  }
  Lanes k;
  const double c0 = g.c0, c1 = g.c1, c2 = g.c2, c3 = g.c3;
  const double a0 = c0 < 0 ? -c0 : c0, a1 = c1 < 0 ? -c1 : c1;
  const double a2 = c2 < 0 ? -c2 : c2, a3 = c3 < 0 ? -c3 : c3;
  k.start = _mm_set1_pd(g.start);
  k.negStart = _mm_set1_pd(-g.start);
  k.c0 = _mm_set1_pd(c0), k.c1 = _mm_set1_pd(c1), k.c2 = _mm_set1_pd(c2), k.c3 = _mm_set1_pd(c3);
  k.a0 = _mm_set1_pd(a0), k.a1 = _mm_set1_pd(a1), k.a2 = _mm_set1_pd(a2), k.a3 = _mm_set1_pd(a3);
  auto one = [&](int i) {
    Q[i] = Evaluate(g, c0, c1, c2, c3, a0, a1, a2, a3, engine::StoreDifference48(P[i], g.start));
  };
  int i = 0;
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
        one(i + lane);
      }
    }
  }
  if (i < count) one(i);
}

// The interval holding p: a linear scan from the first knot; a sample equal to a knot
// opens the interval that starts there. Answers n-1 for the last knot itself. Never reads
// past knot n-1: a sample beyond every knot (or before the first) takes the end interval.
int FindInterval(const float* X, int n, int direction, float p) {
  int j = 0;
  if (direction > 0) {
    while (j < n && p > X[j]) ++j;
    if (j == n) return max(n - 2, 0);
    if (p < X[j]) --j;
  } else {
    while (j < n && p < X[j]) ++j;
    if (j == n) return max(n - 2, 0);
    if (p > X[j]) --j;
  }
  return max(j, 0);
}

// The first k from `from` on (m if none) whose sample leaves an interval ending at `end`
// (lies beyond it in the knots' direction; a NaN never does), four samples at a time.
int RunEnd(const float* P, int from, int m, int direction, float end) {
  const __m128 e = _mm_set1_ps(end);
  int k = from;
  for (; k + 4 <= m; k += 4) {
    const __m128 p = _mm_loadu_ps(P + k);
    const int beyond = _mm_movemask_ps(direction > 0 ? _mm_cmpgt_ps(p, e) : _mm_cmplt_ps(p, e));
    if (beyond != 0) return k + __builtin_ctz(unsigned(beyond));
  }
  if (direction > 0) {
    while (k < m && !(P[k] > end)) ++k;
  } else {
    while (k < m && !(P[k] < end)) ++k;
  }
  return k;
}

}  // namespace

bool catmullRom(const float* knotX, const float* knotY, int knotCount, const float* sampleX,
                float* sampleY, int sampleCount) {
  const float* X = knotX;
  const float* Y = knotY;
  const int n = knotCount;
  const float* P = sampleX;
  const int m = sampleCount;
  if (m <= 0) return true;
  if (n < 1) {
    Ui().ShowMessage(kCatmullRomOutOfRange);
    return false;
  }
  const int direction = (n >= 2 && X[0] < X[1]) ? 1 : -1;
  const bool outOfRange = direction > 0 ? (P[0] < X[0] || P[m - 1] > X[n - 1])
                                        : (P[0] > X[0] || P[m - 1] < X[n - 1]);
  if (outOfRange) {
    Ui().ShowMessage(kCatmullRomOutOfRange);
    return false;
  }

  // Samples run through the knot intervals in order: find the interval of a sample, then
  // every following sample that does not leave it (the end is included) belongs to the same
  // run. Runs are gathered a batch at a time so that their coefficients, long chains of
  // extended arithmetic, are computed side by side, then their samples evaluated.
  constexpr int kBatch = 16;
  struct Run {
    int j, begin, end;
  };
  Run runs[kBatch];
  Segment segments[kBatch];
  int i = 0;
  while (i < m) {
    int count = 0;
    while (i < m && count < kBatch) {
      const int j = FindInterval(X, n, direction, P[i]);
      if (j >= n - 1) {  // on the last knot: its ordinate, no knot beyond it is read
        runs[count++] = Run{j, i, i + 1};
        ++i;
        continue;
      }
      // The interval's end as stored (a float, or zero below the 48-bit range): a float.
      const double end = std::fabs(X[j + 1]) < 0x1p-128f ? 0.0 : double(X[j + 1]);
      const int k = RunEnd(P, i + 1, m, direction, static_cast<float>(end));
      runs[count++] = Run{j, i, k};
      i = k;
    }
    for (int r = 0; r < count; ++r) {
      if (runs[r].j < n - 1 && !MakeSegmentFast(X, Y, n, runs[r].j, segments[r])) {
        MakeSegment(X, Y, n, runs[r].j, segments[r]);
      }
    }
    for (int r = 0; r < count; ++r) {
      const Run& run = runs[r];
      if (run.j >= n - 1) {
        sampleY[run.begin] = Y[n - 1];
      } else {
        EvaluateRun(segments[r], P + run.begin, sampleY + run.begin, run.end - run.begin);
      }
    }
  }
  return true;
}

}  // namespace qx
