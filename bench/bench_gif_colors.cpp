// Time of a GIF frame's colours: the fixed cube (the default) against the adaptive palette
// dithered onto the picture, each the whole cost of a frame from the true-colour picture to
// its bytes in the file (colour reduction, LZW, writing) on one thread, and the steps alone
// (LZW of either frame, palette, dithering). The pictures are the 24-bit BMP files of the folder named by
// QX_GIF_FRAMES, taken in turn, or else one made here. bench/gif_quality.py runs this on the
// frames of morphs and measures their quality.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFColorLookup.h"
#include "gif/GIFImage.h"
#include "gif/GIFQuantizer.h"
#include "gif/GIFReduction.h"
#include "gif/GIFSubImage.h"
#include "gif/GIFWriter.h"
#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"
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

const std::vector<Bitmap>& Pictures() {
  static const std::vector<Bitmap> pictures = [] {
    std::vector<Bitmap> out;
    if (const char* folder = std::getenv("QX_GIF_FRAMES")) {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".bmp") names.push_back(entry.path().string());
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        FileStream in(name, FileStream::Mode::Read);
        out.push_back(ReadBmp(in));
      }
    }
    if (out.empty()) out.push_back(Photo());
    return out;
  }();
  return pictures;
}

// One frame from each picture in turn into an animation, written out.
template <class Frame>
void EachPicture(benchmark::State& state, Frame frame) {
  const std::vector<Bitmap>& pictures = Pictures();
  std::size_t next = 0;
  for (auto _ : state) {
    frame(pictures[next]);
    next = (next + 1) % pictures.size();
  }
}

void BM_FrameCube(benchmark::State& state) {
  EachPicture(state, [](const Bitmap& picture) {
    TGIFImage gif;
    gif.AddFrame(picture);
    MemoryStream out;
    gif.SaveToStream(out);
    benchmark::DoNotOptimize(out.Data().data());
  });
}
BENCHMARK(BM_FrameCube)->Unit(benchmark::kMillisecond);

void BM_FrameAdaptive(benchmark::State& state) {
  EachPicture(state, [](const Bitmap& picture) {
    TGIFImage gif;
    gif.AddFrame(*ReduceAdaptive(picture));
    MemoryStream out;
    gif.SaveToStream(out);
    benchmark::DoNotOptimize(out.Data().data());
  });
}
BENCHMARK(BM_FrameAdaptive)->Unit(benchmark::kMillisecond);

// The LZW encoding alone of each picture's frame (its GIF data with sub-blocks), cube or
// adaptive: bytes are the frame's pixels, so bytes_per_second is pixels encoded per second.
template <bool kAdaptive>
void LZW(benchmark::State& state) {
  struct Frame {
    std::vector<std::uint8_t> pixels;
    int width, height;
  };
  std::vector<Frame> frames;
  for (const Bitmap& picture : Pictures()) {
    TGIFImage gif;
    gif.AddFrame(kAdaptive ? *ReduceAdaptive(picture) : picture);
    const TGIFSubImage* f = gif.FrameList().ItemAt(0);
    frames.push_back({{f->Pixels(), f->Pixels() + f->PixelCount()}, f->Width(), f->Height()});
  }
  std::size_t next = 0;
  std::int64_t pixels = 0;
  MemoryStream out;
  for (auto _ : state) {
    const Frame& f = frames[next];
    out.Seek(0, SeekOrigin::Begin);
    TLZWEncoder encoder;
    encoder.Encode(out, 8, 256, f.pixels.data(), false, f.height, f.width);
    pixels += std::int64_t(f.pixels.size());
    next = (next + 1) % frames.size();
  }
  state.SetBytesProcessed(pixels);
}
void BM_LZWCube(benchmark::State& state) { LZW<false>(state); }
void BM_LZWAdaptive(benchmark::State& state) { LZW<true>(state); }
BENCHMARK(BM_LZWCube)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LZWAdaptive)->Unit(benchmark::kMicrosecond);

void BM_AdaptivePalette(benchmark::State& state) {
  EachPicture(state, [](const Bitmap& picture) { benchmark::DoNotOptimize(AdaptivePalette(picture, 256).data()); });
}
BENCHMARK(BM_AdaptivePalette)->Unit(benchmark::kMillisecond);

// The adaptive dithering alone onto each picture's palette, the lookup made afresh.
void BM_DitherToPalette(benchmark::State& state) {
  std::vector<Palette> palettes;
  for (const Bitmap& picture : Pictures()) palettes.push_back(AdaptivePalette(picture, 256));
  std::size_t next = 0;
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    const Bitmap& picture = Pictures()[next];
    out.resize(std::size_t(picture.Width()) * std::size_t(picture.Height()));
    TNearestColorLookup lookup(palettes[next]);
    DitherAdaptive(picture, palettes[next], [&](int r, int g, int b) { return lookup.Find(r, g, b); },
                   [&](int y) { return &out[std::size_t(y) * std::size_t(picture.Width())]; });
    benchmark::DoNotOptimize(out.data());
    next = (next + 1) % palettes.size();
  }
}
BENCHMARK(BM_DitherToPalette)->Unit(benchmark::kMillisecond);

// For comparison, the engine's given-palette reduction onto the same palettes (Floyd-Steinberg
// through the 5-5-5 lookup by the sum of channel differences).
void BM_DitherToPaletteGiven(benchmark::State& state) {
  std::vector<Palette> palettes;
  for (const Bitmap& picture : Pictures()) palettes.push_back(AdaptivePalette(picture, 256));
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReducePicture(Pictures()[next], pmGivenPalette, dkFloydSteinberg, 8, &palettes[next]));
    next = (next + 1) % palettes.size();
  }
}
BENCHMARK(BM_DitherToPaletteGiven)->Unit(benchmark::kMillisecond);

// The adaptive dithering with the lookup's boxes already made (a second pass over the
// picture): what is left once no box needs its candidates listed.
void BM_DitherWarmLookup(benchmark::State& state) {
  const Bitmap& photo = Pictures().front();
  const Palette palette = AdaptivePalette(photo, 256);
  TNearestColorLookup lookup(palette);
  Bitmap out(photo.Width(), photo.Height(), PixelFormat::pf8bit);
  auto pass = [&] {
    DitherAdaptive(photo, palette, [&](int r, int g, int b) { return lookup.Find(r, g, b); },
                   [&](int y) { return out.ScanLine(y); });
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
