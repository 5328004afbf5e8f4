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

// Every form of the hot loops, each named once with its signature. Those taking `from` start
// there (callers pass 0; wider forms pass where they stopped).
#define QX_ENGINE_FORMS(X)                                                                          \
  /* Line resampling (LineResample.h). */                                                         \
  X(MapOrdered, bool(const float* map, int len, int from))                                         \
  X(SegmentStarts, void(const float* map, int len, int* first, int from))                          \
  X(WideStep, bool(const int* first, int len, int from))                                           \
  X(FillRuns, void(const int* first, int lastSegment, int* U))                                     \
  X(InversePositions, void(const float* map, int len, float* G, const int* U, int from))           \
  X(BlendOutputs, void(const TColor* L, const TColor* R, const float* S, int count, TColor* out, int from)) \
  /* Rows of 24-bit pixels (B, G, R bytes) to 0x00BBGGRR values and back, as Bitmap::ReadRow  */ \
  /* and WriteRow take them: count pixels, no byte outside them read or written.             */ \
  X(ReadRow24, void(const std::uint8_t* bgr, int count, TColor* out))                              \
  X(WriteRow24, void(const TColor* in, int count, std::uint8_t* bgr))                              \
  /* Spline sampling (CatmullRomForms.h). MakeSegments: MakeSegmentFast for the intervals     */ \
  /* first..last (0 <= first <= last <= n-2) at once, g[j - first] as it writes it where      */ \
  /* ok[j - first] tells that it answers. EvaluateWhole: EvaluateRun for samples              */ \
  /* P[from..count-1] that are consecutive whole numbers (P[i] = P[from] + i - from, as       */ \
  /* floats hold them beyond 2^24 in magnitude).                                              */ \
  X(MakeSegments, void(const float* X, const float* Y, int n, int first, int last, SplineSegment* g, bool* ok)) \
  X(EvaluateRun, void(const SplineSegment& g, const float* P, float* Q, int count, int from))      \
  X(EvaluateWhole, void(const SplineSegment& g, const float* P, float* Q, int count, int from))    \
  X(RunEnd, int(const float* P, int from, int m, int direction, float end))                        \
  /* Cross-dissolve (CrossDissolveUnit.cpp): DissolveRow: out[x] = dissolveColor(a[x], b[x], */ \
  /* w) for x = from..count-1. DissolveRow24: the bytes B, G, R at bgr + 3x of                */ \
  /* dissolveColor(a[x] & 0xFFFFFF, b[x] & 0xFFFFFF, w) for x = 0..count-1, two warped rows   */ \
  /* as their 24-bit bitmaps would hold them, dissolved into a 24-bit row, no byte outside it. */ \
  X(DissolveRow, void(const TColor* a, const TColor* b, float w, int count, TColor* out, int from)) \
  X(DissolveRow24, void(const TColor* a, const TColor* b, float w, int count, std::uint8_t* bgr))

// Lines walked side by side, eight and sixteen at a time (WalkColumns8Avx2 describes them):
// forms only the tiers wide enough have, each width's three together.
#define QX_ENGINE_WALKS(X)                                                                  \
  X(Interleave8, void(const void* inLines, std::size_t stride, int count, void* outLines))   \
  X(Separate8, void(const void* inLines, int count, void* outLines, std::size_t stride))     \
  X(WalkColumns8, void(const TColor* in, std::size_t stride, int len, const float* G, TColor* out, std::size_t outStride)) \
  X(Interleave16, void(const void* inLines, std::size_t stride, int count, void* outLines))  \
  X(Separate16, void(const void* inLines, int count, void* outLines, std::size_t stride))    \
  X(WalkColumns16, void(const TColor* in, std::size_t stride, int len, const float* G, TColor* out, std::size_t outStride))

// Each tier's own forms, as (form, function); a tier takes the others from the next narrower
// one. The plain tier has every form but the walks.
#define QX_TIER_PLAIN(X)                                                                         \
  X(MapOrdered, MapOrderedPlain) X(SegmentStarts, SegmentStartsPlain) X(WideStep, WideStepPlain) \
  X(FillRuns, FillRunsPlain) X(InversePositions, InversePositionsPlain)                          \
  X(BlendOutputs, BlendOutputsPlain) X(ReadRow24, ReadRow24Plain) X(WriteRow24, WriteRow24Plain) \
  X(MakeSegments, MakeSegmentsPlain) X(EvaluateRun, EvaluateRunPlain)                            \
  X(EvaluateWhole, EvaluateRunPlain) X(RunEnd, RunEndPlain) X(DissolveRow, DissolveRowPlain)     \
  X(DissolveRow24, DissolveRow24Plain)
#define QX_TIER_SSE2(X)                                                                        \
  X(MapOrdered, MapOrderedSse2) X(SegmentStarts, SegmentStartsSse2) X(WideStep, WideStepSse2) \
  X(FillRuns, FillRunsSse2) X(InversePositions, InversePositionsSse2)                         \
  X(BlendOutputs, BlendOutputsSse2) X(EvaluateRun, EvaluateRunSse2)                           \
  X(EvaluateWhole, EvaluateRunSse2) X(RunEnd, RunEndSse2) X(DissolveRow, DissolveRowSse2)
#define QX_TIER_AVX2(X)                                                                        \
  X(MapOrdered, MapOrderedAvx2) X(SegmentStarts, SegmentStartsAvx2) X(WideStep, WideStepAvx2) \
  X(FillRuns, FillRunsAvx2) X(InversePositions, InversePositionsAvx2)                         \
  X(BlendOutputs, BlendOutputsAvx2) X(Interleave8, Interleave8Avx2)                           \
  X(Separate8, Separate8Avx2) X(WalkColumns8, WalkColumns8Avx2) X(ReadRow24, ReadRow24Avx2)   \
  X(WriteRow24, WriteRow24Avx2) X(MakeSegments, MakeSegmentsAvx2)                             \
  X(EvaluateRun, EvaluateRunAvx2) X(EvaluateWhole, EvaluateWholeAvx2) X(RunEnd, RunEndAvx2)   \
  X(DissolveRow24, DissolveRow24Avx2)
#define QX_TIER_AVX512(X)                                                                            \
  X(MapOrdered, MapOrderedAvx512) X(SegmentStarts, SegmentStartsAvx512) X(WideStep, WideStepAvx512) \
  X(InversePositions, InversePositionsAvx512) X(BlendOutputs, BlendOutputsAvx512)                   \
  X(Interleave16, Interleave16Avx512) X(Separate16, Separate16Avx512)                               \
  X(WalkColumns16, WalkColumns16Avx512) X(MakeSegments, MakeSegmentsAvx512)                         \
  X(EvaluateRun, EvaluateRunAvx512) X(EvaluateWhole, EvaluateWholeAvx512)                                         \
  X(ReadRow24, ReadRow24Avx512) X(WriteRow24, WriteRow24Avx512) X(DissolveRow24, DissolveRow24Avx512)

// The type of each form (MapOrderedForm, ...), and every tier's functions declared by it.
#define QX_FORM_TYPE(form, signature) using form##Form = signature;
QX_ENGINE_FORMS(QX_FORM_TYPE)
QX_ENGINE_WALKS(QX_FORM_TYPE)
#undef QX_FORM_TYPE
#define QX_DECLARE_FORM(form, function) form##Form function;
QX_TIER_PLAIN(QX_DECLARE_FORM)
QX_TIER_SSE2(QX_DECLARE_FORM)
QX_TIER_AVX2(QX_DECLARE_FORM)
QX_TIER_AVX512(QX_DECLARE_FORM)
#undef QX_DECLARE_FORM

// The forms of one tier, a field for each (null for the walks a tier lacks).
struct Tier {
  Isa isa = Isa::kPlain;
#define QX_FORM_FIELD(form, signature) form##Form* form = nullptr;
  QX_ENGINE_FORMS(QX_FORM_FIELD)
  QX_ENGINE_WALKS(QX_FORM_FIELD)
#undef QX_FORM_FIELD
};

// The forms of the calling thread's tier.
const Tier& ActiveTier();

}  // namespace qx::engine
