#pragma once
// A bitmap's pixels as they cross into quimerix-cli's modules: 24-bit rows (blue, green,
// red), top row first, 3 x width bytes each.
#include <cstring>
#include <vector>

#include "platform/Bitmap.h"

namespace qx::cli {

inline std::vector<unsigned char> Rows24(const Bitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const std::size_t line = std::size_t(w) * 3;
  std::vector<unsigned char> rows(line * std::size_t(h));
  if (bitmap.GetPixelFormat() == PixelFormat::pf24bit) {
    for (int y = 0; y < h; ++y) std::memcpy(rows.data() + line * std::size_t(y), bitmap.ScanLine(y), line);
    return rows;
  }
  std::vector<TColor> row(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    bitmap.ReadRow(y, row.data());
    unsigned char* out = rows.data() + line * std::size_t(y);
    for (int x = 0; x < w; ++x, out += 3) {
      out[0] = GetBValue(row[std::size_t(x)]);
      out[1] = GetGValue(row[std::size_t(x)]);
      out[2] = GetRValue(row[std::size_t(x)]);
    }
  }
  return rows;
}

}  // namespace qx::cli
