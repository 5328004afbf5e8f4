/*
 * Mixes two pictures one row at a time. The picture overload fetches the bitmaps, passing the
 * first one's size for the target, and the bitmap overload copies each row pair into buffers, runs
 * the active tier's row form on them and stores the result. The plain row forms also finish the
 * pixels that wider forms leave over.
 */
#include "engine/CrossDissolveUnit.h"

#include <algorithm>
#include <vector>

#include "engine/EngineTiers.h"
#include "engine/EngineMath.h"
#include "engine/EngineTiers.h"

namespace qx {

TColor dissolveColor(TColor c1, TColor c2, float w) { return engine::BlendExact(c1, c2, w); }

namespace engine {

// The double blend where it is exact (see FastBlendWeight), the extended one elsewhere.
void DissolveRowPlain(const TColor* a, const TColor* b, float w, int count, TColor* out, int from) {
  const bool fast = FastBlendWeight(w);
  for (int x = from; x < count; ++x) {
    // A nonzero top byte makes blue exceed 255, outside the range BlendFast covers, so the choice
    // is made per pixel.
    out[x] = fast && ((a[x] | b[x]) >> 24) == 0 ? BlendFast(a[x], b[x], w) : BlendExact(a[x], b[x], w);
  }
}

void DissolveRow24Plain(const TColor* a, const TColor* b, float w, int count, std::uint8_t* bgr) {
  const bool fast = FastBlendWeight(w);
  for (int x = 0; x < count; ++x, bgr += 3) {
    // With the top bytes cleared, the weight alone picks the blend.
    const TColor c1 = a[x] & 0xFFFFFF, c2 = b[x] & 0xFFFFFF;
    const TColor c = fast ? BlendFast(c1, c2, w) : BlendExact(c1, c2, w);
    bgr[0] = std::uint8_t(c >> 16);
    bgr[1] = std::uint8_t(c >> 8);
    bgr[2] = std::uint8_t(c);
  }
}

}  // namespace engine

void crossDissolve(const Bitmap& first, const Bitmap& second, Bitmap& target, float w) {
  const int W = first.Width();
  const int H = first.Height();
  if (W <= 0 || H <= 0) return;
  const engine::Tier& tier = engine::ActiveTier();
  const int w2 = std::min(W, second.Width());
  const int tw = std::min(W, target.Width());
  const int th = std::min(H, target.Height());
  const auto width = static_cast<std::size_t>(W);
  std::vector<TColor> a(width), b(std::max(width, static_cast<std::size_t>(second.Width())));
  std::vector<TColor> out(width);
  for (int y = 0; y < th; ++y) {
    // Both source rows are buffered before row y is written, so a target that is also a source
    // still blends its old pixels.
    first.ReadRow(y, a.data());
    if (y < second.Height()) {
      second.ReadRow(y, b.data());
      // With W = 10 and a second picture 6 wide, entries 6 to 9 become clInvalid.
      std::fill(b.begin() + w2, b.end(), clInvalid);
    } else {
      std::fill(b.begin(), b.end(), clInvalid);
    }
    tier.DissolveRow(a.data(), b.data(), w, tw, out.data(), 0);
    if (tw == target.Width()) {
      target.WriteRow(y, out.data());
    } else {  // a target wider than the first picture keeps its pixels right of W
      for (int x = 0; x < tw; ++x) target.SetPixel(x, y, out[std::size_t(x)]);
    }
  }
}

void crossDissolve(Picture& first, Picture& second, Picture& target, float w) {
  Bitmap& a = first.CanvasBitmap();
  Bitmap& b = second.CanvasBitmap();
  Bitmap& t = target.CanvasBitmap(a.Width(), a.Height());
  crossDissolve(a, b, t, w);
}

}  // namespace qx
