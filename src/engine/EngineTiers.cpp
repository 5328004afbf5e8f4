#include "engine/EngineTiers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace qx::engine {

namespace {

// Each tier: the next narrower one (none for the plain tier) with its own forms set.
#define QX_SET_FORM(form, function) t.form = function;
constexpr Tier kPlainTier = [] {
  Tier t;
  QX_TIER_PLAIN(QX_SET_FORM)
  return t;
}();
#ifndef QX_PLAIN_ONLY
constexpr Tier kSse2Tier = [] {
  Tier t = kPlainTier;
  t.isa = Isa::kSse2;
  QX_TIER_SSE2(QX_SET_FORM)
  return t;
}();
constexpr Tier kAvx2Tier = [] {
  Tier t = kSse2Tier;
  t.isa = Isa::kAvx2;
  QX_TIER_AVX2(QX_SET_FORM)
  return t;
}();
constexpr Tier kAvx512Tier = [] {
  Tier t = kAvx2Tier;
  t.isa = Isa::kAvx512;
  QX_TIER_AVX512(QX_SET_FORM)
  return t;
}();
#endif
#undef QX_SET_FORM

// Every tier, in the order of Isa.
constexpr Tier kTiers[] = {
    kPlainTier,
#ifndef QX_PLAIN_ONLY
    kSse2Tier, kAvx2Tier, kAvx512Tier,
#endif
};

// Every tier has every form, and each width of walks whole or not at all.
constexpr bool Complete(const Tier& t) {
#define QX_HAS_FORM(form, signature) &&t.form != nullptr
  return true QX_ENGINE_FORMS(QX_HAS_FORM);
#undef QX_HAS_FORM
}
constexpr bool WalksWhole(const Tier& t) {
  const bool eight = t.WalkColumns8 != nullptr, sixteen = t.WalkColumns16 != nullptr;
  return (t.Interleave8 != nullptr) == eight && (t.Separate8 != nullptr) == eight &&
         (t.Interleave16 != nullptr) == sixteen && (t.Separate16 != nullptr) == sixteen;
}
constexpr bool InIsaOrder() {
  for (std::size_t i = 0; i < std::size(kTiers); ++i) {
    if (kTiers[i].isa != Isa(i) || !Complete(kTiers[i]) || !WalksWhole(kTiers[i])) return false;
  }
  return true;
}
static_assert(InIsaOrder(), "kTiers[i] is the whole tier of Isa i");

// The widest tier this processor runs.
Isa Supported() {
#ifdef QX_PLAIN_ONLY
  return Isa::kPlain;
#else
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
  if (avx512) return Isa::kAvx512;
  return __builtin_cpu_supports("avx2") ? Isa::kAvx2 : Isa::kSse2;
#endif
}

thread_local Isa threadCap = Isa::kAvx512;

}  // namespace

Isa ChooseIsa(const char* forced, Isa widest) {
  if (forced != nullptr) {
    for (Isa isa : {Isa::kPlain, Isa::kSse2, Isa::kAvx2, Isa::kAvx512}) {
      if (std::strcmp(forced, IsaName(isa)) == 0) return std::min(isa, widest);
    }
  }
  return widest;
}

Isa ActiveIsa() {
  static const Isa chosen = ChooseIsa(std::getenv("QUIMERIX_ISA"), Supported());
  return std::min(chosen, threadCap);
}

Isa LimitIsa(Isa cap) {
  const Isa previous = threadCap;
  threadCap = cap;
  return previous;
}

const char* IsaName(Isa isa) {
  switch (isa) {
    case Isa::kPlain: return "plain";
    case Isa::kSse2: return "sse2";
    case Isa::kAvx2: return "avx2";
    case Isa::kAvx512: return "avx512";
  }
  return "?";
}

const Tier& ActiveTier() { return kTiers[static_cast<int>(ActiveIsa())]; }

}  // namespace qx::engine
