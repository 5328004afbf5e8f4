/*
 * Holds one row of function pointers per instruction set and hands out the row that suits the
 * calling thread. ActiveTier indexes the table with ActiveIsa, which takes the narrower of a
 * process-wide choice, made once from the environment and the processor, and a cap kept per
 * thread. The two are combined on every call, so a new cap shows at the next ActiveTier call,
 * while a Tier reference already held keeps its forms. The table is constant, so threads share it
 * without locking.
 */
#include "engine/EngineTiers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/CatmullRomForms.h"
#include "engine/CrossDissolveForms.h"
#include "engine/LineResample.h"

namespace qx::engine {

namespace {

// Every tier's forms, in the order of Isa. A tier without a form of its own for a step takes
// the widest narrower one.
constexpr Tier kTiers[] = {
    {.isa = Isa::kPlain,
     .mapOrdered = MapOrderedPlain,
     .segmentStarts = SegmentStartsPlain,
     .wideStep = WideStepPlain,
     .fillRuns = FillRunsPlain,
     .inversePositions = InversePositionsPlain,
     .blendOutputs = BlendOutputsPlain,
     .interleave8 = nullptr,
     .separate8 = nullptr,
     .walkColumns8 = nullptr,
     .interleave16 = nullptr,
     .separate16 = nullptr,
     .walkColumns16 = nullptr,
     .readRow24 = ReadRow24Plain,
     .writeRow24 = WriteRow24Plain,
     .makeSegments = MakeSegmentsPlain,
     .evaluateRun = EvaluateRunPlain,
     .evaluateWhole = EvaluateRunPlain,
     .runEnd = RunEndPlain,
     .dissolveRow = DissolveRowPlain,
     .dissolveRow24 = DissolveRow24Plain},
#ifndef QX_PLAIN_ONLY
    {.isa = Isa::kSse2,
     .mapOrdered = MapOrderedSse2,
     .segmentStarts = SegmentStartsSse2,
     .wideStep = WideStepSse2,
     .fillRuns = FillRunsSse2,
     .inversePositions = InversePositionsSse2,
     .blendOutputs = BlendOutputsSse2,
     .interleave8 = nullptr,
     .separate8 = nullptr,
     .walkColumns8 = nullptr,
     .interleave16 = nullptr,
     .separate16 = nullptr,
     .walkColumns16 = nullptr,
     .readRow24 = ReadRow24Plain,
     .writeRow24 = WriteRow24Plain,
     .makeSegments = MakeSegmentsPlain,
     .evaluateRun = EvaluateRunSse2,
     .evaluateWhole = EvaluateRunSse2,
     .runEnd = RunEndSse2,
     .dissolveRow = DissolveRowSse2,
     .dissolveRow24 = DissolveRow24Plain},
    {.isa = Isa::kAvx2,
     .mapOrdered = MapOrderedAvx2,
     .segmentStarts = SegmentStartsAvx2,
     .wideStep = WideStepAvx2,
     .fillRuns = FillRunsAvx2,
     .inversePositions = InversePositionsAvx2,
     .blendOutputs = BlendOutputsAvx2,
     .interleave8 = Interleave8Avx2,
     .separate8 = Separate8Avx2,
     .walkColumns8 = WalkColumns8Avx2,
     .interleave16 = nullptr,
     .separate16 = nullptr,
     .walkColumns16 = nullptr,
     .readRow24 = ReadRow24Avx2,
     .writeRow24 = WriteRow24Avx2,
     .makeSegments = MakeSegmentsAvx2,
     .evaluateRun = EvaluateRunAvx2,
     .evaluateWhole = EvaluateWholeAvx2,
     .runEnd = RunEndAvx2,
     .dissolveRow = DissolveRowSse2,
     .dissolveRow24 = DissolveRow24Avx2},
    {.isa = Isa::kAvx512,
     .mapOrdered = MapOrderedAvx512,
     .segmentStarts = SegmentStartsAvx512,
     .wideStep = WideStepAvx512,
     .fillRuns = FillRunsAvx2,
     .inversePositions = InversePositionsAvx512,
     .blendOutputs = BlendOutputsAvx512,
     .interleave8 = Interleave8Avx2,
     .separate8 = Separate8Avx2,
     .walkColumns8 = WalkColumns8Avx2,
     .interleave16 = Interleave16Avx512,
     .separate16 = Separate16Avx512,
     .walkColumns16 = WalkColumns16Avx512,
     .readRow24 = ReadRow24Avx2,
     .writeRow24 = WriteRow24Avx2,
     .makeSegments = MakeSegmentsAvx2,
     .evaluateRun = EvaluateRunAvx512,
     .evaluateWhole = EvaluateWholeAvx512,
     .runEnd = RunEndAvx2,
     .dissolveRow = DissolveRowSse2,
     .dissolveRow24 = DissolveRow24Avx2},
#endif
};

// Compares only the rows present, so the single row of a QX_PLAIN_ONLY build passes too.
constexpr bool InIsaOrder() {
  for (std::size_t i = 0; i < std::size(kTiers); ++i) {
    if (kTiers[i].isa != Isa(i)) return false;
  }
  return true;
}
static_assert(InIsaOrder(), "kTiers[i] is the tier of Isa i");

// The widest tier this processor runs.
Isa Supported() {
#ifdef QX_PLAIN_ONLY
  return Isa::kPlain;
#else
  // Needed before __builtin_cpu_supports if a static initializer gets here ahead of the runtime's
  // own setup; harmless otherwise.
  __builtin_cpu_init();
  // All four subsets must be present: with avx512f but no avx512vl, the choice falls to the AVX2
  // test below.
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
  if (avx512) return Isa::kAvx512;
  return __builtin_cpu_supports("avx2") ? Isa::kAvx2 : Isa::kSse2;
#endif
}

// A new thread starts uncapped; it does not inherit the cap of the thread that created it.
thread_local Isa threadCap = Isa::kAvx512;

}  // namespace

// The match is exact and case-sensitive. With widest kAvx2, "sse2" gives kSse2, "avx512" is cut to
// kAvx2 and "SSE2" matches nothing, giving kAvx2. std::min relies on the enumerators rising from
// narrow to wide.
Isa ChooseIsa(const char* forced, Isa widest) {
  if (forced != nullptr) {
    for (Isa isa : {Isa::kPlain, Isa::kSse2, Isa::kAvx2, Isa::kAvx512}) {
      if (std::strcmp(forced, IsaName(isa)) == 0) return std::min(isa, widest);
    }
  }
  return widest;
}

Isa ActiveIsa() {
  // Initialized once, even when threads race to it; later changes to the variable have no effect.
  static const Isa chosen = ChooseIsa(std::getenv("QUIMERIX_ISA"), Supported());
  return std::min(chosen, threadCap);
}

// The new cap replaces the old one, even a narrower one, so a caller restores the earlier state by
// passing back the value returned.
Isa LimitIsa(Isa cap) {
  const Isa previous = threadCap;
  threadCap = cap;
  return previous;
}

// ChooseIsa matches against these spellings, so changing one changes the accepted values of
// QUIMERIX_ISA.
const char* IsaName(Isa isa) {
  switch (isa) {
    case Isa::kPlain: return "plain";
    case Isa::kSse2: return "sse2";
    case Isa::kAvx2: return "avx2";
    case Isa::kAvx512: return "avx512";
  }
  return "?";
}

// The index stays within the table because ChooseIsa never exceeds Supported, which is kPlain, row
// 0, where only that row is built.
const Tier& ActiveTier() { return kTiers[static_cast<int>(ActiveIsa())]; }

}  // namespace qx::engine
