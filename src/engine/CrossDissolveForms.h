#pragma once
// The cross-dissolve's row forms (internal to src/engine): the plain ones are in
// CrossDissolveUnit.cpp, the vector ones in CrossDissolve<Tier>.cpp; EngineTiers puts them in
// its table.
#include <cstdint>

#include "platform/Color.h"

namespace qx::engine {

// out[x] = dissolveColor(a[x], b[x], w) for x = from..count-1.
void DissolveRowPlain(const TColor* a, const TColor* b, float w, int count, TColor* out, int from);
void DissolveRowSse2(const TColor* a, const TColor* b, float w, int count, TColor* out, int from);

// The bytes B, G, R at bgr + 3x of dissolveColor(a[x] & 0xFFFFFF, b[x] & 0xFFFFFF, w) for
// x = 0..count-1: two warped rows as their 24-bit bitmaps would hold them, dissolved into a
// 24-bit row. No byte outside the row is read or written.
void DissolveRow24Plain(const TColor* a, const TColor* b, float w, int count, std::uint8_t* bgr);
void DissolveRow24Avx2(const TColor* a, const TColor* b, float w, int count, std::uint8_t* bgr);

}  // namespace qx::engine
