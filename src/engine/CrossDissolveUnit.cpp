#include "engine/CrossDissolveUnit.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/EngineMath.h"

namespace qx {

namespace {

// dissolveColor for one weight over colours with a zero top byte: Round(b + w*(a-b)) per
// channel from a table over a - b. Every product and sum of the extended form is exact for
// such weights (see FastBlendWeight), so the table holds the floor of w*(a-b) and the
// rounding increment for either parity of the floor of the sum (ties go to the even one).
class DissolveTable {
 public:
  explicit DissolveTable(float w) {
    // w as a whole multiple of 2^-52: exact for qualifying weights.
    const auto w52 = static_cast<std::int64_t>(static_cast<double>(w) * 0x1p52);
    for (int d = -255; d <= 255; ++d) {
      const std::int64_t t = w52 * d;  // w*(a-b) * 2^52, exact
      Entry& e = entries_[d + 255];
      e.floor = static_cast<int>(t >> 52);
      const std::int64_t rem = t & ((std::int64_t(1) << 52) - 1);
      const std::int64_t half = std::int64_t(1) << 51;
      // Increment of the floor q = b + floor, by the parity of q: ties go to the even one.
      e.up[0] = rem > half;
      e.up[1] = rem >= half;
    }
  }
  std::uint32_t Channel(int a, int b) const {
    const Entry& e = entries_[a - b + 255];
    const int q = b + e.floor;
    return static_cast<std::uint32_t>(q + e.up[q & 1]);
  }
  TColor Blend(TColor c1, TColor c2) const {
    return Channel(int(c1 & 0xFF), int(c2 & 0xFF)) |
           Channel(int((c1 >> 8) & 0xFF), int((c2 >> 8) & 0xFF)) << 8 |
           Channel(int(c1 >> 16), int(c2 >> 16)) << 16;
  }

 private:
  struct Entry {
    int floor;
    int up[2];
  };
  Entry entries_[511];
};

}  // namespace

TColor dissolveColor(TColor c1, TColor c2, float w) { return engine::BlendExact(c1, c2, w); }

void crossDissolve(const Bitmap& first, const Bitmap& second, Bitmap& target, float w) {
  const int W = first.Width();
  const int H = first.Height();
  if (W <= 0 || H <= 0) return;
  const bool fast = engine::FastBlendWeight(w);
  std::optional<DissolveTable> table;
  if (fast) table.emplace(w);
  const int w2 = std::min(W, second.Width());
  const int tw = std::min(W, target.Width());
  const int th = std::min(H, target.Height());
  std::vector<TColor> a(std::size_t(first.Width())), b(std::size_t(std::max(second.Width(), W)));
  std::vector<TColor> out(static_cast<std::size_t>(W));
  for (int y = 0; y < th; ++y) {
    first.ReadRow(y, a.data());
    if (y < second.Height()) {
      second.ReadRow(y, b.data());
      std::fill(b.begin() + w2, b.end(), clInvalid);
    } else {
      std::fill(b.begin(), b.end(), clInvalid);
    }
    for (int x = 0; x < tw; ++x) {
      const TColor c1 = a[std::size_t(x)], c2 = b[std::size_t(x)];
      out[std::size_t(x)] = (fast && ((c1 | c2) >> 24) == 0) ? table->Blend(c1, c2)
                                                             : engine::BlendExact(c1, c2, w);
    }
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
