#pragma once
// Resampling of one line of the mesh warp (internal to src/engine): the map's segments, the
// inverse positions, the walk over input and output, the blend of each output. The plain
// forms are in LineResample.cpp, the vector forms in LineResample<Tier>.cpp; EngineTiers
// puts them in its table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/EngineTiers.h"
#include "platform/Color.h"

namespace qx::engine {

// Width of the runs FillRuns writes (see Segments in LineResample.cpp).
inline constexpr int kRunWidth = 8;

// Per-line working storage, sized for the longest line.
struct LineScratch {
  LineScratch() = default;
  explicit LineScratch(std::size_t n) { Resize(n); }
  void Resize(std::size_t n) {
    G.resize(n), S.resize(n), U.resize(n + kRunWidth), first.resize(n + 2);
    left.resize(n), right.resize(n);
  }
  std::vector<float> G;       // inverse positions
  std::vector<float> S;       // the walk's weight at each closed output
  std::vector<int> U;         // the map segment of each position
  std::vector<int> first;     // per map element, the first position beyond it (0 and len
                              // standing before and after the elements that count)
  std::vector<TColor> left, right;  // the walk's two input elements at each closed output
};

// in[0..len-1] under map into out[0..len-1] (resampleLine), with the tier's forms.
void Resample(const Tier& tier, const TColor* in, int len, const float* map, LineScratch& w, TColor* out);

// G[x] for x < len (len >= 2): the input position output position x comes from. Fills U and
// first on the way.
void InversePositions(const Tier& tier, const float* map, int len, float* G, int* U, int* first);

// One element the plain way, as every form finishes the elements its lanes leave:
// the inverse position of x in map segment u, in extended precision;
float InverseExtended(const float* map, int u, int x);
// lerpColor(c1, c2, Real48(s)), by the double blend where it qualifies.
TColor BlendOne(TColor c1, TColor c2, float s);

// The faults of the walk over in[0], in[stride], ... (len elements) under the inverse
// positions G[0], G[gStride], ..., in the method's order: every s and d stored as a float
// ("Floating point overflow" beyond the float range) and the blend of every turn, the
// stepping ones included (its weight a 48-bit real, its channels rounded to 32-bit integers).
// For the lines whose walk meets a d below zero or infinite; the others meet none of these.
void CheckWalk(const TColor* in, std::size_t stride, int len, const float* G, std::size_t gStride);

}  // namespace qx::engine
