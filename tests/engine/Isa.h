#pragma once
// Runs a check under every tier of the engine's forms this build and processor run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EngineTiers.h"

namespace qx::testing_isa {

// The plain tier, then every wider one up to the active tier.
inline std::vector<engine::Isa> Available() {
  std::vector<engine::Isa> sets;
  for (int i = 0; i <= int(engine::ActiveIsa()); ++i) sets.push_back(engine::Isa(i));
  return sets;
}

inline std::string Name(engine::Isa isa) { return engine::IsaName(isa); }

// Caps the thread's tier for the scope's lifetime.
class Limit {
 public:
  explicit Limit(engine::Isa cap) : previous_(engine::LimitIsa(cap)) {}
  ~Limit() { engine::LimitIsa(previous_); }
  Limit(const Limit&) = delete;
  Limit& operator=(const Limit&) = delete;

 private:
  engine::Isa previous_;
};

// Runs check once under each available tier, named in any failure.
template <class Check>
void ForEach(const Check& check) {
  for (engine::Isa isa : Available()) {
    SCOPED_TRACE(Name(isa));
    Limit limit(isa);
    check();
  }
}

}  // namespace qx::testing_isa
