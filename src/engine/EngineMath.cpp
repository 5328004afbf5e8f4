/*
 * Holds the out-of-line extended-precision channel blend, which splits both colours, rounds each
 * weighted channel and recombines them.
 */
#include "engine/EngineMath.h"

#include <math.h>

#include <cmath>

#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"

namespace qx::engine {

std::int64_t RoundChannel(Extended v) {
  // Negated so that a NaN, which fails every comparison, throws too.
  if (!(::fabsl(v) < 9223372036854775808.0L)) throw EInvalidOp(msg::InvalidOp);  // 2^63
  return RoundEven(v);
}

TColor BlendExact(TColor c1, TColor c2, Extended w) {
  const Extended r1 = c1 & 0xFF, g1 = (c1 >> 8) & 0xFF, b1 = c1 >> 16;
  const Extended r2 = c2 & 0xFF, g2 = (c2 >> 8) & 0xFF, b2 = c2 >> 16;
  const Extended v = 1 - w;
  const auto r = static_cast<std::uint32_t>(RoundChannel(w * r1 + v * r2));
  const auto g = static_cast<std::uint32_t>(RoundChannel(w * g1 + v * g2));
  const auto b = static_cast<std::uint32_t>(RoundChannel(w * b1 + v * b2));
  // Negative channels wrap and borrow: w = 2 with reds 0 and 1 gives -1, lowering green by one.
  return r + g * 256u + b * 65536u;
}

}  // namespace qx::engine
