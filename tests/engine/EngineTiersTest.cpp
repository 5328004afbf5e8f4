// The choice of the engine's tier.
#include <gtest/gtest.h>

#include "engine/EngineTiers.h"

namespace qx {
namespace {

using engine::Isa;

// A known name can narrow the processor's widest tier but not exceed it, so avx512 on an AVX2
// processor gives avx2. An unset, empty, differently cased or partial name leaves the widest.
TEST(EngineTiers, TheEnvironmentPicksATierTheProcessorHas) {
  struct Case {
    const char* forced;
    Isa widest, chosen;
  };
  const Case cases[] = {
      {nullptr, Isa::kAvx512, Isa::kAvx512},
      {"plain", Isa::kAvx512, Isa::kPlain},
      {"sse2", Isa::kAvx2, Isa::kSse2},
      {"avx2", Isa::kAvx512, Isa::kAvx2},
      {"avx512", Isa::kAvx512, Isa::kAvx512},
      {"avx512", Isa::kAvx2, Isa::kAvx2},  // lacking it: the widest it has
      {"avx2", Isa::kSse2, Isa::kSse2},
      {"avx2", Isa::kPlain, Isa::kPlain},  // a build with the plain forms alone
      {"", Isa::kAvx2, Isa::kAvx2},        // names no tier
      {"AVX2", Isa::kAvx512, Isa::kAvx512},
      {"avx", Isa::kAvx512, Isa::kAvx512},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::ChooseIsa(c.forced, c.widest), c.chosen)
        << (c.forced ? c.forced : "(unset)") << " on " << engine::IsaName(c.widest);
  }
}

TEST(EngineTiers, AThreadsCapNarrowsItsTierUntilLifted) {
  const Isa widest = engine::ActiveIsa();
  // LimitIsa returns the cap it replaces. The cap stays with the thread, so it has to be put back
  // or later tests on this thread would run narrowed.
  const Isa previous = engine::LimitIsa(Isa::kPlain);
  EXPECT_EQ(engine::ActiveIsa(), Isa::kPlain);
  EXPECT_EQ(engine::ActiveTier().isa, Isa::kPlain);
  // The plain tier leaves both pointers null, so code that uses them needs another path.
  EXPECT_EQ(engine::ActiveTier().WalkColumns8, nullptr);
  EXPECT_EQ(engine::ActiveTier().WalkColumns16, nullptr);
  engine::LimitIsa(previous);
  EXPECT_EQ(engine::ActiveIsa(), widest);
  EXPECT_EQ(engine::ActiveTier().isa, widest);
}

}  // namespace
}  // namespace qx
