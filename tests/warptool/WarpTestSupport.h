#pragma once
// Pictures for the warping tool's tests: every pixel's colour names its own position, so a
// warped pixel tells where it was read from.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Picture.h"

namespace qx::warptest {

// Position (x, y) as a colour: red = x, green = y, blue = the high bits of both.
inline TColor Code(int x, int y) { return RGB(x & 255, y & 255, (x >> 8) | ((y >> 8) << 4)); }
inline TPoint Decode(TColor c) {
  return {GetRValue(c) | ((GetBValue(c) & 15) << 8), GetGValue(c) | ((GetBValue(c) >> 4) << 8)};
}

// A 24-bit W x H picture of coded pixels.
inline Picture Coded(int W, int H) {
  auto b = std::make_unique<Bitmap>(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b->SetPixel(x, y, Code(x, y));
  Picture p;
  p.SetGraphic(std::move(b));
  return p;
}

// The position the pixel (x, y) of a warped coded picture was read from.
inline TPoint SourceOf(const Picture& p, int x, int y) { return Decode(p.AsBitmap()->Pixel(x, y)); }

// Pixels where two pictures of the same size differ.
inline std::vector<TPoint> Changed(const Picture& a, const Picture& b) {
  std::vector<TPoint> out;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.AsBitmap()->Pixel(x, y) != b.AsBitmap()->Pixel(x, y)) out.push_back({x, y});
  return out;
}

inline std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

}  // namespace qx::warptest
