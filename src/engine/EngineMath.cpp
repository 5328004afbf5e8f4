/*
 * Blends two colours in extended precision, for any weight, including those the double form
 * excludes.
 */
#include "engine/EngineMath.h"

namespace qx::engine {

TColor BlendExact(TColor c1, TColor c2, Extended w) {
  // Blue keeps the top byte: 0x01000000 gives b1 = 256.
  const Extended r1 = c1 & 0xFF, g1 = (c1 >> 8) & 0xFF, b1 = c1 >> 16;
  const Extended r2 = c2 & 0xFF, g2 = (c2 >> 8) & 0xFF, b2 = c2 >> 16;
  const Extended v = 1 - w;
  const auto r = static_cast<std::uint32_t>(RoundInt(w * r1 + v * r2));
  const auto g = static_cast<std::uint32_t>(RoundInt(w * g1 + v * g2));
  const auto b = static_cast<std::uint32_t>(RoundInt(w * b1 + v * b2));
  return r + g * 256u + b * 65536u;
}

}  // namespace qx::engine
