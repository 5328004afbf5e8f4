// AVI export and cyclic animation on the largest morph: 30 frames of 340 x 340.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Bitmap.h"
#include "results/AviExport.h"
#include "results/AviWriter.h"
#include "results/CyclicAnimation.h"

namespace qx {
namespace {

constexpr int kSide = 340;
constexpr int kFrames = 30;

// The process id keeps two runs at once from writing the same file. Benchmarks within one run
// share the name, so each removes the file once its loop ends.
std::string TempAvi() { return "/tmp/qx-bench-results-" + std::to_string(::getpid()) + ".avi"; }

std::unique_ptr<TGIFImage> Morph() {
  auto gif = std::make_unique<TGIFImage>();
  std::vector<TColor> row(kSide);
  for (int i = 0; i < kFrames; ++i) {
    Bitmap picture(kSide, kSide, PixelFormat::pf24bit);
    for (int y = 0; y < kSide; ++y) {
      // Every channel stays within a byte: 339 * 3 / 4 = 254 for red and green, 29 * 8 = 232 for
      // blue. Blue depends on the frame number alone, so no two frames are equal.
      for (int x = 0; x < kSide; ++x) row[std::size_t(x)] = RGB(x * 3 / 4, y * 3 / 4, i * 8);
      picture.WriteRow(y, row.data());
    }
    TGIFSubImage* frame = gif->FrameList()[gif->AddFrame(picture)];
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    // The delay is set before the append, because the move leaves control null.
    control->SetDelayTime(30);
    frame->ExtensionList().Append(std::move(control));
  }
  return gif;
}

// The writer alone: 30 frames of 340 x 340 (116 KB each).
void BM_AviWriterThirtyFrames(benchmark::State& state) {
  using namespace avi;
  const std::string path = TempAvi();
  const int stride = int(DibStride(kSide, 8));
  BITMAPINFO256 format{};
  // 340 is already a multiple of 4, so rows need no padding and the image size is 340 * 340 =
  // 115600 bytes. The colour table stays zeroed by the braces above.
  format.bmiHeader = {40, kSide, kSide, 1, 8, BI_RGB, std::uint32_t(stride * kSide), 0, 0, 256, 216};
  std::vector<std::uint8_t> pixels(std::size_t(stride) * kSide, 7);
  AVIFileInit();
  for (auto _ : state) {
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    AVISTREAMINFO info{};
    info.fccType = streamtypeVIDEO;
    // Frames per second are dwRate / dwScale: 65 / 30 is about 2.17, so 30 frames last about 13.8
    // s.
    info.dwScale = 30;
    info.dwRate = 65;
    AVIFileOpen(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr);
    AVIFileCreateStream(file, &stream, &info);
    AVIStreamSetFormat(stream, 0, &format, sizeof format);
    for (int i = 0; i < kFrames; ++i)
      AVIStreamWrite(stream, i, 1, pixels.data(), std::int32_t(pixels.size()), AVIIF_KEYFRAME,
                     nullptr, nullptr);
    // The stream is released before the file it belongs to, and both within the timed loop, so
    // closing the file counts too.
    AVIStreamRelease(stream);
    AVIFileRelease(file);
  }
  AVIFileExit();
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * kFrames * std::int64_t(pixels.size()));
}
BENCHMARK(BM_AviWriterThirtyFrames)->Unit(benchmark::kMillisecond);

// A repeated export: the frames are already rendered (dithered) and kept.
void BM_ExportAviRendered(benchmark::State& state) {
  auto gif = Morph();
  const std::string path = TempAvi();
  // This untimed export renders the frames; without it the first iteration would include that
  // work.
  exportAvi(*gif, path);
  for (auto _ : state) exportAvi(*gif, path);
  std::remove(path.c_str());
}
BENCHMARK(BM_ExportAviRendered)->Unit(benchmark::kMillisecond);

// The first export: dithering switched on, every frame rendered anew.
void BM_ExportAviFirst(benchmark::State& state) {
  const std::string path = TempAvi();
  for (auto _ : state) {
    state.PauseTiming();
    // Rendered frames are kept by the animation, so each iteration needs a fresh one, built off
    // the clock.
    auto gif = Morph();
    state.ResumeTiming();
    exportAvi(*gif, path);
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_ExportAviFirst)->Unit(benchmark::kMillisecond);

// The command-line path: a copy of the animation made for the export, then exported.
void BM_CopyThenExportAvi(benchmark::State& state) {
  auto original = Morph();
  const std::string path = TempAvi();
  for (auto _ : state) {
    TGIFImage copy;
    // The original is never exported itself, so its frames are still unrendered at each copy.
    copy.Assign(original.get());
    exportAvi(copy, path);
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_CopyThenExportAvi)->Unit(benchmark::kMillisecond);

// One use of the cyclic command: 28 repeats appended and the 58-frame copy made.
void BM_MakeCyclic(benchmark::State& state) {
  auto original = Morph();
  for (auto _ : state) {
    state.PauseTiming();
    auto gif = std::make_unique<TGIFImage>();
    // makeCyclic lengthens its argument, so each iteration starts from a new 30-frame copy; a
    // reused one would already hold 58.
    gif->Assign(original.get());
    state.ResumeTiming();
    benchmark::DoNotOptimize(makeCyclic(*gif));
  }
}
BENCHMARK(BM_MakeCyclic)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
