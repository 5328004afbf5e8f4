#pragma once
// Builds BMP files byte by byte for the codec tests: every field can be set to any value,
// including the wrong ones.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Color.h"

namespace qx::test {

using Bytes = std::vector<std::uint8_t>;

struct BmpSpec {
  std::uint32_t headerSize = 40;  // 12 core, 16-64 OS/2 2.x, 40/52/56/108/124
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t planes = 1;
  std::uint16_t bpp = 24;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  std::vector<std::uint32_t> masks;  // inside a 52+ header, after a 40-byte one
  std::vector<TColor> palette;       // 3-byte entries for core headers, else 4
  Bytes pixels;                      // the pixel data as stored
  std::optional<std::uint32_t> offBits;  // default: just after the colour table
};

inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

inline Bytes BuildBmp(const BmpSpec& s) {
  Bytes h;  // the DIB header
  Put32(h, s.headerSize);
  if (s.headerSize == 12) {
    Put16(h, std::uint32_t(s.width));
    Put16(h, std::uint32_t(s.height));
    Put16(h, s.planes);
    Put16(h, s.bpp);
  } else {
    Put32(h, std::uint32_t(s.width));
    Put32(h, std::uint32_t(s.height));
    Put16(h, s.planes);
    Put16(h, s.bpp);
    Put32(h, s.compression);
    Put32(h, std::uint32_t(s.pixels.size()));
    Put32(h, 2835);
    Put32(h, 2835);
    Put32(h, s.colorsUsed);
    Put32(h, 0);
    const bool info = s.headerSize == 40 || s.headerSize == 52 || s.headerSize == 56 ||
                      s.headerSize == 108 || s.headerSize == 124;
    if (info && s.headerSize > 40)
      for (std::size_t i = 0; i < s.masks.size() && h.size() < s.headerSize; ++i) Put32(h, s.masks[i]);
    h.resize(s.headerSize, 0);
    if (s.headerSize == 40)
      for (std::uint32_t m : s.masks) Put32(h, m);
  }
  for (TColor c : s.palette) {
    h.push_back(std::uint8_t(GetBValue(c)));
    h.push_back(std::uint8_t(GetGValue(c)));
    h.push_back(std::uint8_t(GetRValue(c)));
    if (s.headerSize != 12) h.push_back(0);
  }
  Bytes f = {'B', 'M'};
  const std::uint32_t off = s.offBits ? *s.offBits : std::uint32_t(14 + h.size());
  Put32(f, std::uint32_t(14 + h.size() + s.pixels.size()));
  Put32(f, 0);
  Put32(f, off);
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  return f;
}

}  // namespace qx::test
