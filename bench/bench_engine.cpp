// Speed of the warping engine: spline sampling, the two-pass mesh warp, the cross-dissolve.
// The engine runs its widest tier of vector forms; QUIMERIX_ISA=plain|sse2|avx2|avx512 picks
// another.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <random>
#include <vector>

#include "engine/CatmullRomUnit.h"
#include "engine/CrossDissolveUnit.h"
#include "engine/EngineTiers.h"
#include "engine/LineResample.h"
#include "engine/MeshWarpUnit.h"
#include "mesh/Malha.h"
#include "platform/Bitmap.h"

namespace qx {
namespace {

constexpr int kSide = 340;
constexpr int kMeshSize = 15;

Bitmap RandomPicture(int w, int h, unsigned seed) {
  Bitmap b(w, h, PixelFormat::pf24bit);
  std::mt19937 rng(seed);
  std::vector<TColor> row(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (auto& c : row) c = rng() & 0xFFFFFF;
    b.WriteRow(y, row.data());
  }
  return b;
}

// The regular grid with every inner node moved by up to `spread` pixels.
TMalha Jittered(int n, int w, int h, int spread, unsigned seed) {
  TMalha m;
  IniciaMalha(m, n, w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-spread, spread);
  for (int r = 1; r < n - 1; ++r) {
    for (int c = 1; c < n - 1; ++c) {
      m.Pontos[r][c].X += d(rng);
      m.Pontos[r][c].Y += d(rng);
    }
  }
  return m;
}

// A mesh column's curve at every pixel row: by the general form, and by the form for the
// consecutive whole positions the warp samples at.
template <bool kConsecutive>
void BM_CatmullRom15Knots340Samples(benchmark::State& state) {
  float kx[kMeshSize], ky[kMeshSize], px[kSide], py[kSide];
  TMalha m = Jittered(kMeshSize, kSide, kSide, 8, 1);
  for (int r = 0; r < kMeshSize; ++r) {
    kx[r] = float(m.Pontos[r][5].Y);
    ky[r] = float(m.Pontos[r][5].X);
  }
  for (int i = 0; i < kSide; ++i) px[i] = float(i);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kConsecutive ? catmullRomConsecutive(kx, ky, kMeshSize, px, py, kSide)
                                          : catmullRom(kx, ky, kMeshSize, px, py, kSide));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSide);
}
BENCHMARK(BM_CatmullRom15Knots340Samples<false>)->Name("BM_CatmullRom15Knots340Samples");
BENCHMARK(BM_CatmullRom15Knots340Samples<true>)->Name("BM_CatmullRomConsecutive15Knots340Samples");

// The warp with the engine's tier as chosen (QUIMERIX_ISA picks another), named in the label.
void BM_MeshWarp340x340Mesh15(benchmark::State& state) {
  state.SetLabel(engine::IsaName(engine::ActiveIsa()));
  const Bitmap source = RandomPicture(kSide, kSide, 2);
  const TMalha S = Jittered(kMeshSize, kSide, kSide, 6, 3);
  const TMalha D = Jittered(kMeshSize, kSide, kSide, 6, 4);
  Bitmap out;
  for (auto _ : state) {
    meshWarp(source, S, D, out);
    benchmark::DoNotOptimize(out.Bits());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_MeshWarp340x340Mesh15)->Unit(benchmark::kMillisecond);

void BM_CrossDissolve340x340(benchmark::State& state) {
  const Bitmap a = RandomPicture(kSide, kSide, 5);
  const Bitmap b = RandomPicture(kSide, kSide, 6);
  Bitmap target(kSide, kSide);
  for (auto _ : state) {
    crossDissolve(a, b, target, 0.37f);
    benchmark::DoNotOptimize(target.Bits());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CrossDissolve340x340)->Unit(benchmark::kMillisecond);

// The morph's dissolve of two warped rows into a 24-bit row (warpAndDissolve's), row by row
// over a 340 x 340 picture, with the engine's tier as chosen.
void BM_DissolveRows24_340x340(benchmark::State& state) {
  const engine::Tier& tier = engine::ActiveTier();
  state.SetLabel(engine::IsaName(tier.isa));
  std::mt19937 rng(7);
  std::vector<TColor> a(std::size_t(kSide) * kSide), b(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = rng(), b[i] = rng();
  std::vector<std::uint8_t> bgr(3 * a.size());
  for (auto _ : state) {
    for (std::size_t y = 0; y < std::size_t(kSide); ++y) {
      tier.DissolveRow24(&a[y * kSide], &b[y * kSide], 0.37f, kSide, &bgr[3 * y * kSide]);
    }
    benchmark::DoNotOptimize(bgr.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_DissolveRows24_340x340)->Unit(benchmark::kMicrosecond);

// A 340 x 340 picture's 24-bit rows read into pixels and written back, in bands of 64
// columns as the morph's warps hand them over, with the engine's tier as chosen.
void BM_ReadWriteRows24_340x340(benchmark::State& state) {
  const engine::Tier& tier = engine::ActiveTier();
  state.SetLabel(engine::IsaName(tier.isa));
  std::mt19937 rng(8);
  std::vector<std::uint8_t> bgr(3 * std::size_t(kSide) * kSide);
  for (auto& byte : bgr) byte = std::uint8_t(rng());
  std::vector<TColor> pixels(std::size_t(kSide) * kSide);
  for (auto _ : state) {
    for (std::size_t y = 0; y < std::size_t(kSide); ++y) {
      for (int x = 0; x < kSide; x += 64) {
        const std::size_t at = y * kSide + std::size_t(x);
        tier.ReadRow24(&bgr[3 * at], std::min(64, kSide - x), &pixels[at]);
        tier.WriteRow24(&pixels[at], std::min(64, kSide - x), &bgr[3 * at]);
      }
    }
    benchmark::DoNotOptimize(bgr.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ReadWriteRows24_340x340)->Unit(benchmark::kMicrosecond);

// A line's map: the identity bent by up to 3 pixels, as a warp's curves give them.
std::vector<float> BentMap(int len, int lane) {
  std::vector<float> map(static_cast<std::size_t>(len));
  for (int u = 0; u < len; ++u) map[std::size_t(u)] = float(u + (u == 0 || u == len - 1 ? 0.0 : 3 * std::sin(u / 23.0 + lane)));
  return map;
}

// The parts of one line's resampling with the engine's tier as chosen, each timed alone:
// the inverse positions of a 340-element map (its segments included), the blends of 340
// outputs, and the walk of the tier's widest side-by-side lines over 340 rows.
void BM_InversePositions340(benchmark::State& state) {
  const engine::Tier& tier = engine::ActiveTier();
  state.SetLabel(engine::IsaName(tier.isa));
  const std::vector<float> map = BentMap(kSide, 0);
  engine::LineScratch scratch(kSide);
  for (auto _ : state) {
    engine::InversePositions(tier, map.data(), kSide, scratch.G.data(), scratch.U.data(), scratch.first.data());
    benchmark::DoNotOptimize(scratch.G.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide);
}
BENCHMARK(BM_InversePositions340);

void BM_BlendOutputs340(benchmark::State& state) {
  const engine::Tier& tier = engine::ActiveTier();
  state.SetLabel(engine::IsaName(tier.isa));
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<TColor> L(kSide), R(kSide), out(kSide);
  std::vector<float> S(kSide);
  for (int i = 0; i < kSide; ++i) L[std::size_t(i)] = rng() & 0xFFFFFF, R[std::size_t(i)] = rng() & 0xFFFFFF, S[std::size_t(i)] = unit(rng);
  for (auto _ : state) {
    tier.BlendOutputs(L.data(), R.data(), S.data(), kSide, out.data(), 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide);
}
BENCHMARK(BM_BlendOutputs340);

void BM_WalkSideBySide340(benchmark::State& state) {
  const engine::Tier& tier = engine::ActiveTier();
  const int lanes = tier.WalkColumns16 ? 16 : 8;
  const auto walk = tier.WalkColumns16 ? tier.WalkColumns16 : tier.WalkColumns8;
  const auto interleave = tier.WalkColumns16 ? tier.Interleave16 : tier.Interleave8;
  if (!walk) {
    state.SkipWithError("no side-by-side walk on this tier");
    return;
  }
  state.SetLabel(std::string(engine::IsaName(tier.isa)) + ", " + std::to_string(lanes) + " lines");
  const std::size_t n = kSide;
  std::vector<float> lineG(n * std::size_t(lanes)), G(lineG.size());
  engine::LineScratch scratch(n);
  for (int j = 0; j < lanes; ++j) {
    const std::vector<float> map = BentMap(kSide, j);
    engine::InversePositions(tier, map.data(), kSide, &lineG[std::size_t(j) * n], scratch.U.data(), scratch.first.data());
  }
  interleave(lineG.data(), n, kSide, G.data());
  std::mt19937 rng(10);
  std::vector<TColor> in(G.size()), out(G.size());
  for (auto& c : in) c = rng() & 0xFFFFFF;
  for (auto _ : state) {
    walk(in.data(), std::size_t(lanes), kSide, G.data(), out.data(), std::size_t(lanes));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * lanes);
}
BENCHMARK(BM_WalkSideBySide340);

}  // namespace
}  // namespace qx
