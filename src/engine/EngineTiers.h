#pragma once
// The engine's instruction-set tiers: which forms of the hot loops run, chosen once when the
// engine is first used. Internal to src/engine (the tests and benchmarks cap it).
//
// Every form computes the same values element by element as the plain one; a tier only
// changes how many elements run at once. Each wide form finishes what it leaves (the last
// few elements, lanes it cannot decide) through the next narrower form, down to the plain one.
#include <cstddef>
#include <cstdint>

#include "platform/Color.h"

namespace qx::engine {

// Plain C++ (every processor), SSE2 (every x86-64), AVX2, the AVX-512 forms (F, VL, DQ, BW).
enum class Isa { kPlain, kSse2, kAvx2, kAvx512 };

// The tier of the calling thread: the widest this processor supports, or the one the
// environment variable QUIMERIX_ISA names (plain, sse2, avx2 or avx512; a tier the processor
// lacks gives the widest it has, any other value is ignored), capped by the thread's limit.
// A build made with QX_PLAIN_ONLY has the plain tier alone. The values computed never depend
// on the tier.
Isa ActiveIsa();
// Caps the calling thread's tier (the default cap is the widest), so that the narrower forms
// can be run and checked on any processor. Answers the previous cap.
Isa LimitIsa(Isa cap);
const char* IsaName(Isa isa);
// The tier that a QUIMERIX_ISA value asks for on a processor whose widest tier is `widest`:
// the one it names, or the widest where the processor lacks it; null or any other value
// gives the widest.
Isa ChooseIsa(const char* forced, Isa widest);

struct SplineSegment;  // CatmullRomForms.h

// The forms of one tier. Those taking `from` start there (callers pass 0; wider forms pass
// where they stopped). The side-by-side walks are null in the tiers that have none.
struct Tier {
  Isa isa;
  // Line resampling (LineResample.h).
  bool (*mapOrdered)(const float* map, int len, int from);
  void (*segmentStarts)(const float* map, int len, int* first, int from);
  bool (*wideStep)(const int* first, int len, int from);
  void (*fillRuns)(const int* first, int lastSegment, int* U);
  void (*inversePositions)(const float* map, int len, float* G, const int* U, int from);
  void (*blendOutputs)(const TColor* L, const TColor* R, const float* S, int count, TColor* out, int from);
  // Lines walked side by side, eight and sixteen at a time (WalkColumns8Avx2 describes them).
  void (*interleave8)(const void* inLines, std::size_t stride, int count, void* outLines);
  void (*separate8)(const void* inLines, int count, void* outLines, std::size_t stride);
  void (*walkColumns8)(const TColor* in, std::size_t stride, int len, const float* G, TColor* out);
  void (*interleave16)(const void* inLines, std::size_t stride, int count, void* outLines);
  void (*separate16)(const void* inLines, int count, void* outLines, std::size_t stride);
  void (*walkColumns16)(const TColor* in, std::size_t stride, int len, const float* G, TColor* out);
  // Rows of 24-bit pixels (B, G, R bytes) to 0x00BBGGRR values and back, as Bitmap::ReadRow
  // and WriteRow take them: count pixels, no byte outside them read or written.
  void (*readRow24)(const std::uint8_t* bgr, int count, TColor* out);
  void (*writeRow24)(const TColor* in, int count, std::uint8_t* bgr);
  // Spline sampling (CatmullRomForms.h). makeSegments: MakeSegmentFast for the intervals
  // first..last (0 <= first <= last <= n-2) at once, g[j - first] as it writes it where
  // ok[j - first] tells that it answers.
  void (*makeSegments)(const float* X, const float* Y, int n, int first, int last, SplineSegment* g, bool* ok);
  void (*evaluateRun)(const SplineSegment& g, const float* P, float* Q, int count, int from);
  // evaluateRun for samples P[from..count-1] that are consecutive whole numbers (P[i] =
  // P[from] + i - from, as floats hold them beyond 2^24 in magnitude).
  void (*evaluateWhole)(const SplineSegment& g, const float* P, float* Q, int count, int from);
  int (*runEnd)(const float* P, int from, int m, int direction, float end);
  // Cross-dissolve (CrossDissolveForms.h).
  void (*dissolveRow)(const TColor* a, const TColor* b, float w, int count, TColor* out, int from);
  void (*dissolveRow24)(const TColor* a, const TColor* b, float w, int count, std::uint8_t* bgr);
};

// The forms of the calling thread's tier.
const Tier& ActiveTier();

}  // namespace qx::engine
