#include "engine/CatmullRomUnit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/CatmullRomForms.h"
#include "engine/EngineMath.h"
#include "platform/Interaction.h"
#include "platform/Numerics.h"

namespace qx {

namespace {

int max(int a, int b) { return a > b ? a : b; }
int min(int a, int b) { return a < b ? a : b; }

using Segment = engine::SplineSegment;

}  // namespace

namespace engine {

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

}  // namespace engine

namespace {

// Store48(f) of a float, when it keeps the float as it is (zero as +0).
inline bool StoredFloat(float f, double& out) {
  const float a = f < 0 ? -f : f;
  out = f == 0 ? 0.0 : double(f);
  return f == 0 || (a >= 0x1p-128f && a < 0x1p126f);
}

}  // namespace

namespace engine {

// MakeSegment without the extended route where it can: every difference the formulas take
// is checked exact in double (then it is exact in extended precision too), so each stored
// coefficient but c3 is one rounding of an exact value, which Store48OfRounded stores as the
// extended form does. c3 = (w*w) * s with s exact: the extended form rounds w*w and the
// product to 64 bits, double to 53; both lie within 4 units of the double result's last bit
// of the exact value, and Store48Near stores them alike away from a tie. Answers false,
// having written nothing, where a check fails (a zero divisor included); MakeSegment then
// computes the segment.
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
  double t1, t2, c2;  // c * 3, c * 2 and d0 * 2 are exact (42, 41 and 41 bits)
  if (!ExactDifference(c * 3, d0 * 2, t1) || !ExactDifference(t1, d1, t2) || !Store48OfRounded(w * t2, c2)) {
    return false;
  }
  double s1, s2, c3;  // (c * -2 + d0) + d1
  if (!ExactDifference(d0, c * 2, s1) || !ExactDifference(s1, -d1, s2) ||
      !engine::Store48Near((w * w) * s2, c3)) {
    return false;
  }
  g.start = start;
  g.c0 = c0;
  g.c1 = d0;
  g.c2 = c2;
  g.c3 = c3;
  return true;
}

namespace {

// The parts MakeSegmentFast computes for the slope at knot k, which intervals k - 1 (as d1)
// and k (as d0) share: (Y[hi] - Y[lo]) * Store48(1 / (X[hi] - X[lo])) with lo = max(k - 1,
// 0) and hi = min(k + 1, n - 1), each step checked as there. Where an interval's own checks
// pass, its knots' abscissae are stored floats, so the differences taken here from the
// floats themselves are those it takes from the stored ones (they differ only in the sign
// of a zero, which fails either way).
bool KnotSlope(const float* X, const float* Y, int n, int k, double& d) {
  using engine::ExactDifference;
  using engine::Store48OfRounded;
  const int lo = max(k - 1, 0), hi = min(k + 1, n - 1);
  double dx, w, dy;
  return ExactDifference(X[hi], X[lo], dx) && dx != 0 && Store48OfRounded(1.0 / dx, w) &&
         ExactDifference(Y[hi], Y[lo], dy) && Store48OfRounded(dy * w, d);
}

}  // namespace

// MakeSegmentFast for the intervals first..last, each knot's slope computed once for the
// two intervals that meet there: the same checks and the same roundings of the same values.
void MakeSegmentsPlain(const float* X, const float* Y, int n, int first, int last, SplineSegment* g, bool* ok) {
  using engine::ExactDifference;
  using engine::Store48OfRounded;
  double d0 = 0;
  bool has0 = KnotSlope(X, Y, n, first, d0);
  double start = 0;
  bool startOk = StoredFloat(X[first], start);
  for (int j = first; j <= last; ++j) {
    double d1 = 0, end = 0, c0 = 0, dx = 0, w = 0, dy = 0, c = 0;
    const bool has1 = KnotSlope(X, Y, n, j + 1, d1);
    const bool endOk = StoredFloat(X[j + 1], end);
    bool good = has0 && has1 && startOk && endOk && StoredFloat(Y[j], c0) && ExactDifference(end, start, dx) &&
                dx != 0 && Store48OfRounded(1.0 / dx, w) && ExactDifference(Y[j + 1], Y[j], dy) &&
                Store48OfRounded(dy * w, c);
    double t1 = 0, t2 = 0, c2 = 0, s1 = 0, s2 = 0, c3 = 0;
    good = good && ExactDifference(c * 3, d0 * 2, t1) && ExactDifference(t1, d1, t2) &&
           Store48OfRounded(w * t2, c2) && ExactDifference(d0, c * 2, s1) && ExactDifference(s1, -d1, s2) &&
           engine::Store48Near((w * w) * s2, c3);
    ok[j - first] = good;
    if (good) g[j - first] = SplineSegment{start, c0, d0, c2, c3};
    d0 = d1, has0 = has1;
    start = end, startOk = endOk;
  }
}

}  // namespace engine

namespace {

// ((c3*t + c2)*t + c1)*t + c0 in extended precision, rounded to float. The coefficients
// and t are 48-bit reals, exact in double: Horner's rule in double lies within
// 6*2^-53 * sum|ci||t|^i of the exact value, the extended form far closer, so where the
// double result is clear of every float rounding boundary by that margin both round alike.
// All-zero terms are exact in both. Anything else is evaluated in extended precision (a
// float beyond the float range is the platform's overflow).
inline float Evaluate(const Segment& g, double c0, double c1, double c2, double c3, double a0,
                      double a1, double a2, double a3, double td) {
  const double at = td < 0 ? -td : td;
  const double h = ((c3 * td + c2) * td + c1) * td + c0;
  const double bound = ((a3 * at + a2) * at + a1) * at + a0;
  if (bound == 0) return static_cast<float>(h);
  float f;
  if (engine::SafeFloat(h, bound * 0x1p-49, f)) return f;
  const Extended t = td;
  return StoreSingle(((Extended(g.c3) * t + g.c2) * t + g.c1) * t + g.c0);
}

// The interval holding p: a linear scan from the first knot; a sample equal to a knot
// opens the interval that starts there. Answers n-1 for the last knot itself. Never reads
// past knot n-1: a sample beyond every knot (or before the first) takes the end interval.
// From `from` on instead of the first knot where every knot before `from` is known to lie
// below p (the scan of a smaller sample passed them), which finds the same interval;
// `scanned` receives where the scan stopped.
int FindInterval(const float* X, int n, int direction, float p, int from = 0, int* scanned = nullptr) {
  int j = from;
  if (direction > 0) {
    while (j < n && p > X[j]) ++j;
    if (scanned) *scanned = j;
    if (j == n) return max(n - 2, 0);
    if (p < X[j]) --j;
  } else {
    while (j < n && p < X[j]) ++j;
    if (j == n) return max(n - 2, 0);
    if (p > X[j]) --j;
  }
  return max(j, 0);
}

}  // namespace

namespace engine {

// One sample of an interval (in extended precision where needed).
void EvaluateOne(const SplineSegment& g, const float* P, float* Q, int i) {
  const double c0 = g.c0, c1 = g.c1, c2 = g.c2, c3 = g.c3;
  Q[i] = Evaluate(g, c0, c1, c2, c3, Magnitude(c0), Magnitude(c1), Magnitude(c2), Magnitude(c3),
                  StoreDifference48(P[i], g.start));
}

// Samples P[from..count-1] of one interval into Q.
void EvaluateRunPlain(const SplineSegment& g, const float* P, float* Q, int count, int from) {
  for (int i = from; i < count; ++i) EvaluateOne(g, P, Q, i);
}

void FinishUndecided(const SplineSegment& g, const float* P, float* Q, int first, int lanes,
                     const std::uint8_t* undecided, int groups) {
  for (int k = 0; k < groups; ++k) {
    for (unsigned rest = undecided[k]; rest != 0; rest &= rest - 1) {
      EvaluateOne(g, P, Q, first + lanes * k + __builtin_ctz(rest));
    }
  }
}

bool WholeRunExact(const SplineSegment& g, const float* P, int count, int from) {
  const double astart = Magnitude(g.start);
  return !(from >= count || !(g.start == 0 || (astart >= 0x1p-5 && astart <= 0x1p30)) || P[from] < -0x1p24f ||
           double(P[from]) + double(count - 1 - from) > 0x1p24);
}

// The first k from `from` on (m if none) whose sample leaves an interval ending at `end`
// (lies beyond it in the knots' direction; a NaN never does).
int RunEndPlain(const float* P, int from, int m, int direction, float end) {
  int k = from;
  if (direction > 0) {
    while (k < m && !(P[k] > end)) ++k;
  } else {
    while (k < m && !(P[k] < end)) ++k;
  }
  return k;
}

}  // namespace engine

namespace {

// An interval's end as stored (a float, or zero below the 48-bit range): a float.
float StoredEnd(float x) { return std::fabs(x) < 0x1p-128f ? 0.0f : x; }

// For samples P[0..m-1] that are consecutive whole numbers (so never falling), the first
// index whose sample lies beyond `end` (m if none), as the scan from 0 finds it: where the
// difference of end and P[0] puts it while floats hold every whole number, when the samples
// on either side of it lie on their sides of end; otherwise (a NaN included) by the scan.
int FirstBeyond(const float* P, int m, float end) {
  const double room = double(end) - double(P[0]);
  if (room >= -1 && room < double(m)) {
    const int k = int(room + 1);  // floor(room) + 1 but where the sum rounds up: checked below
    if ((k == 0 || !(P[k - 1] > end)) && (k == m || P[k] > end)) return k;
  }
  return engine::RunEndPlain(P, 0, m, 1, end);
}

// catmullRom; with `whole` the samples are consecutive whole numbers (catmullRomConsecutive).
bool Sample(const float* knotX, const float* knotY, int knotCount, const float* sampleX, float* sampleY,
            int sampleCount, bool whole) {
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
  const engine::Tier& tier = engine::ActiveTier();
  constexpr int kBatch = 16;
  struct Run {
    int j, begin, end;
  };
  Run runs[kBatch];
  constexpr int kSpan = 2 * kBatch;
  // Written before read; kept by the thread rather than initialised on every call.
  static thread_local Segment segments[kBatch];
  static thread_local Segment spanned[kSpan];
  bool spannedOk[kSpan];
  // Consecutive samples rise: on knots that rise, each scan for an interval starts where
  // the last one stopped.
  const bool resume = whole && direction > 0;
  int scanned = 0;
  // There the runs' ends are known before the runs: beyond[k] is the first sample beyond
  // knot k's stored abscissa, found for every knot at once (each independent of the others)
  // rather than run after run. The first sample k >= i + 1 beyond it is then the larger of
  // i + 1 and beyond[k].
  constexpr int kKnown = 32;
  int beyond[kKnown];
  const bool known = resume && n <= kKnown;
  if (known) {
    for (int k = 1; k < n; ++k) beyond[k] = FirstBeyond(P, m, StoredEnd(X[k]));
  }
  // On knots that rise strictly, each stored as it is, every run after the first is then
  // its interval's own samples: those beyond X[j] up to X[j + 1], from beyond[j] to
  // beyond[j + 1] (none where the two meet), so the runs are all known at once rather than
  // each from the one before it. That holds where no later run starts on its interval's
  // right knot (the scan opens the next interval there); otherwise the runs are scanned.
  Run listed[kKnown];
  int listedCount = 0;
  if (known && n >= 2) {
    bool regular = true;
    for (int k = 1; k < n; ++k) regular &= X[k - 1] < X[k] && StoredEnd(X[k]) == X[k];
    const int j0 = regular ? FindInterval(X, n, direction, P[0]) : n - 1;
    if (j0 < n - 1) {
      listed[listedCount++] = Run{j0, 0, max(1, beyond[j0 + 1])};
      int at = listed[0].end;
      for (int j = j0 + 1; j <= n - 2 && at < m && regular; ++j) {
        if (beyond[j + 1] <= at) continue;  // no sample of its own
        regular = beyond[j] == at && !(P[at] == X[j + 1]);
        listed[listedCount++] = Run{j, at, beyond[j + 1]};
        at = beyond[j + 1];
      }
      if (!regular || at != m) listedCount = 0;
    }
  }
  int i = 0;
  int next = 0;  // the next of the listed runs
  while (i < m) {
    int count = 0;
    while (listedCount > 0 && next < listedCount && count < kBatch) {
      runs[count++] = listed[next];
      i = listed[next++].end;
    }
    while (listedCount == 0 && i < m && count < kBatch) {
      const int j = resume ? FindInterval(X, n, direction, P[i], scanned, &scanned) : FindInterval(X, n, direction, P[i]);
      if (j >= n - 1) {  // on the last knot: its ordinate, no knot beyond it is read
        runs[count++] = Run{j, i, i + 1};
        ++i;
        continue;
      }
      const int k = known ? max(i + 1, beyond[j + 1]) : tier.RunEnd(P, i + 1, m, direction, StoredEnd(X[j + 1]));
      runs[count++] = Run{j, i, k};
      i = k;
    }
    // The intervals the batch spans, set up together where they are few (as the samples of
    // an ordered request give them); each one the double form leaves takes the extended one.
    int low = n, high = -1;
    for (int r = 0; r < count; ++r) {
      if (runs[r].j < n - 1) low = min(low, runs[r].j), high = max(high, runs[r].j);
    }
    // A run takes its interval where the batch set it up, else its own.
    const bool together = high >= low && high - low < kSpan;
    if (together) tier.MakeSegments(X, Y, n, low, high, spanned, spannedOk);
    const Segment* of[kBatch];
    for (int r = 0; r < count; ++r) {
      const int j = runs[r].j;
      if (j >= n - 1) continue;
      if (together && spannedOk[j - low]) {
        of[r] = &spanned[j - low];
        continue;
      }
      if (together || !engine::MakeSegmentFast(X, Y, n, j, segments[r])) engine::MakeSegment(X, Y, n, j, segments[r]);
      of[r] = &segments[r];
    }
    const auto evaluate = whole ? tier.EvaluateWhole : tier.EvaluateRun;
    for (int r = 0; r < count; ++r) {
      const Run& run = runs[r];
      if (run.j >= n - 1) {
        sampleY[run.begin] = Y[n - 1];
      } else {
        evaluate(*of[r], P + run.begin, sampleY + run.begin, run.end - run.begin, 0);
      }
    }
  }
  return true;
}

}  // namespace

bool catmullRom(const float* knotX, const float* knotY, int knotCount, const float* sampleX,
                float* sampleY, int sampleCount) {
  return Sample(knotX, knotY, knotCount, sampleX, sampleY, sampleCount, false);
}

bool catmullRomConsecutive(const float* knotX, const float* knotY, int knotCount, const float* sampleX,
                           float* sampleY, int sampleCount) {
  return Sample(knotX, knotY, knotCount, sampleX, sampleY, sampleCount, true);
}

}  // namespace qx
