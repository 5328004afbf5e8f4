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

// The forms of each tier, as the Tier table describes them.
bool MapOrderedPlain(const float* map, int len, int from);
void SegmentStartsPlain(const float* map, int len, int* first, int from);
bool WideStepPlain(const int* first, int len, int from);
void FillRunsPlain(const int* first, int lastSegment, int* U);
void InversePositionsPlain(const float* map, int len, float* G, const int* U, int from);
void BlendOutputsPlain(const TColor* L, const TColor* R, const float* S, int count, TColor* out, int from);

bool MapOrderedSse2(const float* map, int len, int from);
void SegmentStartsSse2(const float* map, int len, int* first, int from);
bool WideStepSse2(const int* first, int len, int from);
void FillRunsSse2(const int* first, int lastSegment, int* U);
void InversePositionsSse2(const float* map, int len, float* G, const int* U, int from);
void BlendOutputsSse2(const TColor* L, const TColor* R, const float* S, int count, TColor* out, int from);

bool MapOrderedAvx2(const float* map, int len, int from);
void SegmentStartsAvx2(const float* map, int len, int* first, int from);
bool WideStepAvx2(const int* first, int len, int from);
void FillRunsAvx2(const int* first, int lastSegment, int* U);
void InversePositionsAvx2(const float* map, int len, float* G, const int* U, int from);
void BlendOutputsAvx2(const TColor* L, const TColor* R, const float* S, int count, TColor* out, int from);
void Interleave8Avx2(const void* inLines, std::size_t stride, int count, void* outLines);
void Separate8Avx2(const void* inLines, int count, void* outLines, std::size_t stride);
void WalkColumns8Avx2(const TColor* in, std::size_t stride, int len, const float* G, TColor* out);

void ReadRow24Plain(const std::uint8_t* bgr, int count, TColor* out);
void WriteRow24Plain(const TColor* in, int count, std::uint8_t* bgr);
void ReadRow24Avx2(const std::uint8_t* bgr, int count, TColor* out);
void WriteRow24Avx2(const TColor* in, int count, std::uint8_t* bgr);

bool MapOrderedAvx512(const float* map, int len, int from);
void SegmentStartsAvx512(const float* map, int len, int* first, int from);
bool WideStepAvx512(const int* first, int len, int from);
void InversePositionsAvx512(const float* map, int len, float* G, const int* U, int from);
void BlendOutputsAvx512(const TColor* L, const TColor* R, const float* S, int count, TColor* out, int from);
void Interleave16Avx512(const void* inLines, std::size_t stride, int count, void* outLines);
void Separate16Avx512(const void* inLines, int count, void* outLines, std::size_t stride);
void WalkColumns16Avx512(const TColor* in, std::size_t stride, int len, const float* G, TColor* out);

}  // namespace qx::engine
