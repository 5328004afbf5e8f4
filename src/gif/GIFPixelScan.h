#pragma once
// A scan of a frame's indices for the first one past a colour count, eight at a time.
#include <cstdint>
#include <cstring>

namespace qx {

// The first of the indices p..end-1 that is `colors` or more (colors below 256), end where
// none is. Each byte's test sits in its own bits of one 64-bit word: a byte passes
// m = colors - 1 where its top bit is set with m below 128, and where its top bit is set and
// its low seven bits pass m - 128 otherwise; added to the low bits, 127 - m (or 255 - m)
// carries into the top bit exactly then, never into the next byte.
inline const std::uint8_t* FirstPastTable(const std::uint8_t* p, const std::uint8_t* end, int colors) {
  if (colors <= 0) return p < end ? p : end;
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u, kLow = ~kHigh;
  const unsigned m = unsigned(colors) - 1;
  const bool small = m < 128;
  const std::uint64_t add = kOnes * (small ? 127 - m : 255 - m);
  for (; end - p >= 8; p += 8) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    const std::uint64_t sum = (x & kLow) + add;
    if (((small ? (sum | x) : (sum & x)) & kHigh) != 0) break;
  }
  for (; p < end; ++p)
    if (*p >= colors) return p;
  return end;
}

}  // namespace qx
