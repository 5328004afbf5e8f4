// Time of a GIF frame's colours: the fixed cube (the default) against the adaptive palette
// dithered onto the picture, each from a true-colour picture to the written frame, and the
// adaptive steps alone (palette, dithering). bench/gif_quality.py measures their quality.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "gif/GIFImage.h"
#include "gif/GIFQuantizer.h"
#include "gif/GIFReduction.h"
#include "platform/Bitmap.h"
#include "platform/Stream.h"

namespace qx {
namespace {

constexpr int kSide = 340;

// A photograph-like picture: smooth gradients, a soft disc and ripples.
Bitmap Photo() {
  Bitmap b(kSide, kSide, PixelFormat::pf24bit);
  for (int y = 0; y < kSide; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < kSide; ++x) {
      const double u = double(x) / kSide, v = double(y) / kSide;
      const double disc = std::exp(-((u - 0.5) * (u - 0.5) + (v - 0.45) * (v - 0.45)) * 12);
      const double ripple = 18 * std::sin(u * 31 + v * 17) * std::cos(v * 23 - u * 7);
      row[3 * x + 2] = std::uint8_t(std::clamp(70 + 150 * disc + 30 * u + ripple, 0.0, 255.0));
      row[3 * x + 1] = std::uint8_t(std::clamp(40 + 110 * disc + 90 * v - ripple / 2, 0.0, 255.0));
      row[3 * x] = std::uint8_t(std::clamp(160 - 120 * disc + 60 * u * v + ripple / 3, 0.0, 255.0));
    }
  }
  return b;
}

// One frame from the picture into an animation, written out.
void BM_FrameCube(benchmark::State& state) {
  const Bitmap photo = Photo();
  for (auto _ : state) {
    TGIFImage gif;
    gif.AddFrame(photo);
    MemoryStream out;
    gif.SaveToStream(out);
    benchmark::DoNotOptimize(out.Data().data());
  }
}
BENCHMARK(BM_FrameCube)->Unit(benchmark::kMillisecond);

void BM_FrameAdaptive(benchmark::State& state) {
  const Bitmap photo = Photo();
  for (auto _ : state) {
    TGIFImage gif;
    gif.AddFrame(*ReduceAdaptive(photo));
    MemoryStream out;
    gif.SaveToStream(out);
    benchmark::DoNotOptimize(out.Data().data());
  }
}
BENCHMARK(BM_FrameAdaptive)->Unit(benchmark::kMillisecond);

void BM_AdaptivePalette(benchmark::State& state) {
  const Bitmap photo = Photo();
  for (auto _ : state) benchmark::DoNotOptimize(AdaptivePalette(photo, 256).data());
}
BENCHMARK(BM_AdaptivePalette)->Unit(benchmark::kMillisecond);

void BM_DitherToPalette(benchmark::State& state) {
  const Bitmap photo = Photo();
  const Palette palette = AdaptivePalette(photo, 256);
  for (auto _ : state) benchmark::DoNotOptimize(ReducePicture(photo, pmGivenPalette, dkFloydSteinberg, 8, &palette));
}
BENCHMARK(BM_DitherToPalette)->Unit(benchmark::kMillisecond);

// The same dithering with the lookup's 5-5-5 cells already answered (a second pass over the
// picture): what is left once no cell needs its nearest entry searched.
void BM_DitherWarmLookup(benchmark::State& state) {
  const Bitmap photo = Photo();
  const Palette palette = AdaptivePalette(photo, 256);
  TFastColorLookup lookup(palette);
  Bitmap out(kSide, kSide, PixelFormat::pf8bit);
  auto pass = [&] {
    TFloydSteinbergDitherer ditherer(lookup, kSide);
    for (int y = 0; y < kSide; ++y) {
      const std::uint8_t* in = photo.ScanLine(y);
      std::uint8_t* row = out.ScanLine(y);
      for (int x = ditherer.Column(); x >= 0 && x < kSide; x = ditherer.Column())
        row[x] = std::uint8_t(ditherer.Dither(in[3 * x + 2], in[3 * x + 1], in[3 * x]));
      ditherer.NextLine();
    }
  };
  pass();
  for (auto _ : state) {
    pass();
    benchmark::DoNotOptimize(out.Bits());
  }
}
BENCHMARK(BM_DitherWarmLookup)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
