#pragma once
// The spline sampling's forms (internal to src/engine): the plain ones are in
// CatmullRomUnit.cpp, the vector ones in CatmullRom<Tier>.cpp; EngineTiers puts them in its
// table.
#include <cstdint>

#include "engine/EngineTiers.h"

namespace qx::engine {

namespace {

// The magnitude a sample's bound takes of each coefficient: c < 0 ? -c : c (a zero keeps its
// sign), without a branch on the sign. In an anonymous namespace: each tier file compiles its
// own copy under its own instructions.
inline double Magnitude(double c) {
  unsigned long long bits;
  __builtin_memcpy(&bits, &c, 8);
  bits ^= static_cast<unsigned long long>(c < 0) << 63;
  __builtin_memcpy(&c, &bits, 8);
  return c;
}

}  // namespace

// The cubic of one knot interval. Every value is a 48-bit real, held as a double (which
// holds every 48-bit real exactly).
struct SplineSegment {
  double start = 0;
  double c0 = 0, c1 = 0, c2 = 0, c3 = 0;
};

// The cubic of interval j (0 <= j <= n-2) of the knots X, Y: the extended-precision form of
// the method, and the form in double that answers false (writing nothing) wherever it cannot
// show its result equal; the first is the second's oracle.
void MakeSegment(const float* X, const float* Y, int n, int j, SplineSegment& g);
bool MakeSegmentFast(const float* X, const float* Y, int n, int j, SplineSegment& g);


// Q[i] = the interval's cubic at P[i], the plain way, as every form finishes the samples its
// lanes leave.
void EvaluateOne(const SplineSegment& g, const float* P, float* Q, int i);

// Finishes the plain way the samples a vector form left undecided: group k holds the
// samples first + lanes * k onwards, the set bits of undecided[k] marking which of its lanes.
void FinishUndecided(const SplineSegment& g, const float* P, float* Q, int first, int lanes,
                     const std::uint8_t* undecided, int groups);

// For the whole-number forms (EvaluateWhole<Tier>), a run of consecutive whole positions
// P[from..count-1]: true when every p - start is exact and within the 48-bit range (start
// zero, or a float start of magnitude within [2^-5, 2^30], and the positions within
// +-2^24), so that the lanes may skip that check; false when the run takes the general form.
bool WholeRunExact(const SplineSegment& g, const float* P, int count, int from);

}  // namespace qx::engine
