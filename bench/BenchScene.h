#pragma once
// The scene of the whole-morph benchmarks: 340 x 340 drawings, smooth with a disc (more like a
// photograph than like noise), and 15 x 15 meshes with their inner nodes pushed about.
#include <cstddef>
#include <memory>
#include <vector>

#include "mesh/Malha.h"
#include "platform/Bitmap.h"

namespace qx::bench {

constexpr int kSide = 340;
constexpr int kMeshSize = 15;

inline std::unique_ptr<Bitmap> Drawing(int seed) {
  auto b = std::make_unique<Bitmap>(kSide, kSide, PixelFormat::pf24bit);
  std::vector<TColor> row(kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - 170 - seed, dy = y - 150 + seed;
      const bool disc = dx * dx + dy * dy < 100 * 100;
      row[std::size_t(x)] = disc ? RGB(230 - y / 3, 180 + seed, 140 + x / 4)
                                 : RGB(x * 255 / kSide, y * 255 / kSide, 90 + seed);
    }
    b->WriteRow(y, row.data());
  }
  return b;
}

// Moves the inner nodes of a kMeshSize mesh, differently per shift.
inline void Shake(TMalha& m, int shift) {
  for (int r = 1; r < kMeshSize - 1; ++r)
    for (int c = 1; c < kMeshSize - 1; ++c) {
      m.Pontos[r][c].X += ((r * 7 + c * 3 + shift) % 9) - 4;
      m.Pontos[r][c].Y += ((r * 5 + c * 11 + shift) % 9) - 4;
    }
}

// The regular grid of the drawings, shaken.
inline TMalha ShakenMesh(int shift) {
  TMalha m{};
  IniciaMalha(m, kMeshSize, kSide, kSide);
  Shake(m, shift);
  return m;
}

}  // namespace qx::bench
