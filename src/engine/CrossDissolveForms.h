#pragma once
// The cross-dissolve's row forms (internal to src/engine): the plain one is in
// CrossDissolveUnit.cpp, the vector one in CrossDissolveSse2.cpp; EngineTiers puts them in
// its table.
#include "platform/Color.h"

namespace qx::engine {

// out[x] = dissolveColor(a[x], b[x], w) for x = from..count-1.
void DissolveRowPlain(const TColor* a, const TColor* b, float w, int count, TColor* out, int from);
void DissolveRowSse2(const TColor* a, const TColor* b, float w, int count, TColor* out, int from);

}  // namespace qx::engine
