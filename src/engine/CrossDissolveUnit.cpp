#include "engine/CrossDissolveUnit.h"

#include <algorithm>
#include <vector>

#include "engine/EngineMath.h"

namespace qx {

TColor dissolveColor(TColor c1, TColor c2, float w) { return engine::BlendExact(c1, c2, w); }

void crossDissolve(const Bitmap& first, const Bitmap& second, Bitmap& target, float w) {
  const int W = first.Width();
  const int H = first.Height();
  if (W <= 0 || H <= 0) return;
  // The double blend where it is exact (see FastBlendWeight), four pixels at a time.
  const bool fast = engine::FastBlendWeight(w);
  const __m128d weight = _mm_set1_pd(w);
  const int w2 = std::min(W, second.Width());
  const int tw = std::min(W, target.Width());
  const int th = std::min(H, target.Height());
  const auto width = static_cast<std::size_t>(W);
  std::vector<TColor> a(width), b(std::max(width, static_cast<std::size_t>(second.Width())));
  std::vector<TColor> out(width);
  for (int y = 0; y < th; ++y) {
    first.ReadRow(y, a.data());
    if (y < second.Height()) {
      second.ReadRow(y, b.data());
      std::fill(b.begin() + w2, b.end(), clInvalid);
    } else {
      std::fill(b.begin(), b.end(), clInvalid);
    }
    int x = 0;
    if (fast) {
      for (; x + 4 <= tw; x += 4) {
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a[std::size_t(x)]));
        const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&b[std::size_t(x)]));
        if (engine::ZeroTopBytes4(c1, c2) != 15) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[std::size_t(x)]),
                         engine::BlendFast4(c1, c2, weight, weight));
      }
    }
    for (; x < tw; ++x) out[std::size_t(x)] = dissolveColor(a[std::size_t(x)], b[std::size_t(x)], w);
    if (tw == target.Width()) {
      target.WriteRow(y, out.data());
    } else {  // a target wider than the first picture keeps its pixels right of W
      for (x = 0; x < tw; ++x) target.SetPixel(x, y, out[std::size_t(x)]);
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
