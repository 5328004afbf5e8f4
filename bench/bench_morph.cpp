// Speed of the sequence builders: one in-between frame of a morph, a whole morph of N = 30 frames at 340 x 340 with 15 x 15
// meshes (two warps, a dissolve and a palette reduction per frame), alone and with the GIF
// and AVI written, and the warp-only and cross-only sequences. The host keeps nothing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchScene.h"
#include "gif/GIFImage.h"
#include "mesh/Malha.h"
#include "platform/Bitmap.h"
#include "platform/Picture.h"
#include "platform/Stream.h"
#include "results/AviExport.h"
#include "sequences/MorphUnit.h"

namespace qx {
namespace {

using bench::kMeshSize;
using bench::kSide;
constexpr int kFrames = 30;

Picture Drawing(int seed) {
  Picture p;
  p.SetGraphic(bench::Drawing(seed));
  return p;
}

TMalha Mesh(int shift) { return bench::ShakenMesh(shift); }

class NullHost : public SequenceHost {
 public:
  void OpenResult(const Picture&, const std::string&, WindowPlace) override {}
  void OpenAnimation(std::unique_ptr<TGIFImage> a, int, int, const std::string&, WindowPlace) override {
    animation = std::move(a);
  }
  void SetGauge(int) override {}
  void Repaint() override {}
  std::unique_ptr<TGIFImage> animation;
};

// One in-between frame (the middle one): two warps and their dissolve.
void BM_MorphFrame(benchmark::State& state) {
  Picture src = Drawing(0), dst = Drawing(30);
  const TMalha MS = Mesh(0), MD = Mesh(4);
  for (auto _ : state) {
    Picture frame;
    MorphFrame(src, dst, MS, MD, FrameWeight(kFrames / 2, kFrames), frame);
    benchmark::DoNotOptimize(frame.Graphic());
  }
}
BENCHMARK(BM_MorphFrame)->Unit(benchmark::kMillisecond);

void BM_MorphSequence30(benchmark::State& state) {
  Picture src = Drawing(0), dst = Drawing(30);
  const TMalha MS = Mesh(0), MD = Mesh(4);
  for (auto _ : state) {
    NullHost host;
    morphSequence(host, src, dst, MS, MD, kFrames);
    benchmark::DoNotOptimize(host.animation.get());
  }
}
BENCHMARK(BM_MorphSequence30)->Unit(benchmark::kMillisecond);

void BM_MorphSequence30WithGifAndAvi(benchmark::State& state) {
  Picture src = Drawing(0), dst = Drawing(30);
  const TMalha MS = Mesh(0), MD = Mesh(4);
  const std::string avi = "/tmp/bench_morph_" + std::to_string(::getpid()) + ".avi";
  for (auto _ : state) {
    NullHost host;
    morphSequence(host, src, dst, MS, MD, kFrames);
    MemoryStream gif;
    host.animation->SaveToStream(gif);
    exportAvi(*host.animation, avi);
    benchmark::DoNotOptimize(gif.Data().data());
  }
  std::remove(avi.c_str());
}
BENCHMARK(BM_MorphSequence30WithGifAndAvi)->Unit(benchmark::kMillisecond);

void BM_WarpSequence30(benchmark::State& state) {
  Picture src = Drawing(0), dst = Drawing(30);
  const TMalha MS = Mesh(0), MD = Mesh(4);
  for (auto _ : state) {
    NullHost host;
    warpSequence(host, src, dst, MS, MD, kFrames);
  }
}
BENCHMARK(BM_WarpSequence30)->Unit(benchmark::kMillisecond);

void BM_CrossSequence30(benchmark::State& state) {
  Picture src = Drawing(0), dst = Drawing(30);
  for (auto _ : state) {
    NullHost host;
    crossSequence(host, src, dst, kFrames);
  }
}
BENCHMARK(BM_CrossSequence30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
