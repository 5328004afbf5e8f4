#pragma once
// Runs a check under every instruction set the engine's fast paths can use here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EngineMath.h"

namespace qx::testing_isa {

// The sets this processor runs: SSE2 always, then the wider ones it supports.
inline std::vector<engine::Isa> Available() {
  std::vector<engine::Isa> sets{engine::Isa::kSse2};
  if (engine::ActiveIsa() == engine::Isa::kAvx512) sets.push_back(engine::Isa::kAvx512);
  return sets;
}

inline std::string Name(engine::Isa isa) { return isa == engine::Isa::kSse2 ? "SSE2" : "AVX-512"; }

// Caps the thread's set for the scope's lifetime.
class Limit {
 public:
  explicit Limit(engine::Isa cap) : previous_(engine::LimitIsa(cap)) {}
  ~Limit() { engine::LimitIsa(previous_); }
  Limit(const Limit&) = delete;
  Limit& operator=(const Limit&) = delete;

 private:
  engine::Isa previous_;
};

// Runs check once under each available set, named in any failure.
template <class Check>
void ForEach(const Check& check) {
  for (engine::Isa isa : Available()) {
    SCOPED_TRACE(Name(isa));
    Limit limit(isa);
    check();
  }
}

}  // namespace qx::testing_isa
