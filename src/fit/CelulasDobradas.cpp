#include "fit/CelulasDobradas.h"

#include <algorithm>

namespace qx {

namespace {

// Twice the signed area of triangle a, b, c: positive when it turns clockwise on the screen
// (Y grows downwards).
long long Area2(const TPoint& a, const TPoint& b, const TPoint& c) {
  return (static_cast<long long>(b.X) - a.X) * (static_cast<long long>(c.Y) - a.Y) -
         (static_cast<long long>(b.Y) - a.Y) * (static_cast<long long>(c.X) - a.X);
}

}  // namespace

bool CelulaEstaDobrada(const TPoint* points, const TPoint* regular, int stride, int r, int c) {
  auto at = [stride, r, c](const TPoint* p, int k) -> const TPoint& {
    // The cell's corners in cyclic order: top left, top right, bottom right, bottom left.
    static constexpr int kDr[4] = {0, 0, 1, 1};
    static constexpr int kDc[4] = {0, 1, 1, 0};
    return p[(r + kDr[k & 3]) * stride + c + kDc[k & 3]];
  };
  for (int k = 0; k < 4; ++k) {
    const long long regularArea = Area2(at(regular, k), at(regular, k + 1), at(regular, k + 2));
    if (regularArea > 0 && Area2(at(points, k), at(points, k + 1), at(points, k + 2)) <= 0) return true;
  }
  return false;
}

std::vector<CelulaDobrada> CelulasDobradas(const TMalha& malha, int width, int height) {
  const int n = std::clamp<int>(malha.Colunas, 0, kMalhaSlots);
  if (n < 2) return {};
  TMalha regular{};
  IniciaMalha(regular, n, width, height);
  return CelulasDobradas(malha, regular);
}

std::vector<CelulaDobrada> CelulasDobradas(const TMalha& malha, const TMalha& regular) {
  std::vector<CelulaDobrada> dobradas;
  const int n = std::clamp<int>(malha.Colunas, 0, kMalhaSlots);
  for (int r = 0; r + 1 < n; ++r)
    for (int c = 0; c + 1 < n; ++c)
      if (CelulaEstaDobrada(&malha.Pontos[0][0], &regular.Pontos[0][0], kMalhaSlots, r, c))
        dobradas.push_back({r, c});
  return dobradas;
}

}  // namespace qx
