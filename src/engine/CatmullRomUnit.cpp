#include "engine/CatmullRomUnit.h"

#include "engine/EngineMath.h"
#include "platform/Interaction.h"
#include "platform/Numerics.h"

namespace qx {

namespace {

int max(int a, int b) { return a > b ? a : b; }
int min(int a, int b) { return a < b ? a : b; }

// The cubic of one knot interval, every value held as a 48-bit real.
struct Segment {
  Extended start = 0, end = 0;
  double startD = 0;  // start again (a float value, or zero)
  Extended c0 = 0, c1 = 0, c2 = 0, c3 = 0;
};

// Coefficients of interval j (0 <= j <= n-2), in the order and precision of the method:
// each formula in extended precision from stored operands, rounded once when stored.
Segment MakeSegment(const float* X, const float* Y, int n, int j) {
  using engine::Store48;
  Segment g;
  const int j1 = max(j - 1, 0);
  const int j2 = min(j + 2, n - 1);
  g.start = Store48(X[j]);
  g.end = Store48(X[j + 1]);
  g.startD = static_cast<double>(g.start);
  const Extended w = Store48(Divide(1, g.end - g.start));
  const Extended w1 = Store48(Divide(1, g.end - Extended(X[j1])));
  const Extended w2 = Store48(Divide(1, Extended(X[j2]) - g.start));
  const Extended c = Store48((Extended(Y[j + 1]) - Extended(Y[j])) * w);
  const Extended d0 = Store48((Extended(Y[j + 1]) - Extended(Y[j1])) * w1);
  const Extended d1 = Store48((Extended(Y[j2]) - Extended(Y[j])) * w2);
  g.c0 = Store48(Y[j]);
  g.c1 = d0;
  g.c2 = Store48(w * ((c * 3 - d0 * 2) - d1));
  g.c3 = Store48((w * w) * ((c * -2 + d0) + d1));
  return g;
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
  return static_cast<float>(((g.c3 * t + g.c2) * t + g.c1) * t + g.c0);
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
  // evaluate every following sample that does not leave it (the end is included).
  int i = 0;
  while (i < m) {
    const int j = FindInterval(X, n, direction, P[i]);
    if (j >= n - 1) {  // on the last knot: its ordinate, no knot beyond it is read
      sampleY[i++] = Y[n - 1];
      continue;
    }
    const Segment g = MakeSegment(X, Y, n, j);
    const double start = g.startD, end = static_cast<double>(g.end);
    const double c0 = double(g.c0), c1 = double(g.c1), c2 = double(g.c2), c3 = double(g.c3);
    const double a0 = c0 < 0 ? -c0 : c0, a1 = c1 < 0 ? -c1 : c1;
    const double a2 = c2 < 0 ? -c2 : c2, a3 = c3 < 0 ? -c3 : c3;
    int k = i + 1;  // the run of samples that stay in this interval
    if (direction > 0) {
      while (k < m && !(P[k] > end)) ++k;
    } else {
      while (k < m && !(P[k] < end)) ++k;
    }
    for (; i < k; ++i) {
      const double t = engine::StoreDifference48(P[i], start);
      sampleY[i] = Evaluate(g, c0, c1, c2, c3, a0, a1, a2, a3, t);
    }
  }
  return true;
}

}  // namespace qx
