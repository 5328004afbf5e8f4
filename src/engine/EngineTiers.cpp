#include "engine/EngineTiers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace qx::engine {

namespace {

// Each tier: the next narrower one (none for the plain tier) with its own forms set, and
// beside it which forms the lists have named, for the checks below (a function's address is
// no constant to compare with null in every build).
struct Named {
#define QX_NAMED_FIELD(form, signature) bool form = false;
  QX_ENGINE_FORMS(QX_NAMED_FIELD)
  QX_ENGINE_WALKS(QX_NAMED_FIELD)
#undef QX_NAMED_FIELD
};
struct Row {
  Tier tier;
  Named named;
};
constexpr Row Widen(Row row, Isa isa) {
  row.tier.isa = isa;
  return row;
}
#define QX_SET_FORM(form, function) r.tier.form = function, r.named.form = true;
constexpr Row kPlain = [] {
  Row r;
  QX_TIER_PLAIN(QX_SET_FORM)
  return r;
}();
#ifndef QX_PLAIN_ONLY
constexpr Row kSse2 = [] {
  Row r = Widen(kPlain, Isa::kSse2);
  QX_TIER_SSE2(QX_SET_FORM)
  return r;
}();
constexpr Row kAvx2 = [] {
  Row r = Widen(kSse2, Isa::kAvx2);
  QX_TIER_AVX2(QX_SET_FORM)
  return r;
}();
constexpr Row kAvx512 = [] {
  Row r = Widen(kAvx2, Isa::kAvx512);
  QX_TIER_AVX512(QX_SET_FORM)
  return r;
}();
#endif
#undef QX_SET_FORM

// Every tier, in the order of Isa.
constexpr Row kRows[] = {
    kPlain,
#ifndef QX_PLAIN_ONLY
    kSse2, kAvx2, kAvx512,
#endif
};
constexpr Tier kTiers[] = {
    kPlain.tier,
#ifndef QX_PLAIN_ONLY
    kSse2.tier, kAvx2.tier, kAvx512.tier,
#endif
};

// Every tier has every form, and each width of walks whole or not at all.
constexpr bool Complete(const Named& n) {
#define QX_HAS_FORM(form, signature) &&n.form
  return true QX_ENGINE_FORMS(QX_HAS_FORM);
#undef QX_HAS_FORM
}
constexpr bool WalksWhole(const Named& n) {
  return n.Interleave8 == n.WalkColumns8 && n.Separate8 == n.WalkColumns8 &&
         n.Interleave16 == n.WalkColumns16 && n.Separate16 == n.WalkColumns16;
}
constexpr bool InIsaOrder() {
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    if (kRows[i].tier.isa != Isa(i) || !Complete(kRows[i].named) || !WalksWhole(kRows[i].named)) return false;
  }
  return true;
}
static_assert(InIsaOrder(), "kTiers[i] is the whole tier of Isa i");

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
