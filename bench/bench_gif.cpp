// Speed of the GIF engine: reduction of a true-colour picture to the 216-colour cube, LZW
// encoding of reduced frames (drawn ones, and a photo morph's), copying an animation and
// writing a whole animation to a file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFReduction.h"
#include "gif/GIFSubImage.h"
#include "gif/GIFWriter.h"
#include "mesh/Malha.h"
#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"
#include "platform/Picture.h"
#include "platform/Stream.h"
#include "sequences/MorphUnit.h"

namespace qx {
namespace {

constexpr int kSide = 340;
constexpr int kFrames = 30;

// The sample face scaled to 340 x 340 (bilinear) when it can be read, otherwise a smooth
// synthetic picture with texture: the kind of picture a morph produces.
Bitmap SamplePicture() {
  try {
    std::string here = __FILE__;
    std::string root = here.substr(0, here.rfind("/bench/"));
    FileStream in(root + "/samples/face.bmp", FileStream::Mode::Read);
    Bitmap b = ReadBmp(in);
    b.SetPixelFormat(PixelFormat::pf24bit);
    Bitmap out(kSide, kSide, PixelFormat::pf24bit);
    const double sx = double(b.Width() - 1) / (kSide - 1), sy = double(b.Height() - 1) / (kSide - 1);
    for (int y = 0; y < kSide; ++y) {
      const double fy = y * sy;
      const int y0 = int(fy), y1 = std::min(y0 + 1, b.Height() - 1);
      const double ty = fy - y0;
      std::uint8_t* o = out.ScanLine(y);
      for (int x = 0; x < kSide; ++x) {
        const double fx = x * sx;
        const int x0 = int(fx), x1 = std::min(x0 + 1, b.Width() - 1);
        const double tx = fx - x0;
        for (int c = 0; c < 3; ++c) {
          double top = b.ScanLine(y0)[3 * x0 + c] * (1 - tx) + b.ScanLine(y0)[3 * x1 + c] * tx;
          double bottom = b.ScanLine(y1)[3 * x0 + c] * (1 - tx) + b.ScanLine(y1)[3 * x1 + c] * tx;
          o[3 * x + c] = std::uint8_t(top * (1 - ty) + bottom * ty + 0.5);
        }
      }
    }
    return out;
  } catch (const std::exception&) {
  }
  Bitmap b(kSide, kSide, PixelFormat::pf24bit);
  std::vector<TColor> row(kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      double v = 128 + 60 * std::sin(x / 23.0) * std::cos(y / 31.0) + 40 * std::sin((x + y) / 7.0);
      int r = int(v) & 0xFF, g = int(v * 0.8 + y / 4) & 0xFF, bl = int(255 - v / 2 + x / 5) & 0xFF;
      row[std::size_t(x)] = RGB(r, g, bl);
    }
    b.WriteRow(y, row.data());
  }
  return b;
}

// The picture cross-faded with a shifted copy of itself: a stand-in for morph frame i.
Bitmap MorphFrame(const Bitmap& base, int i) {
  Bitmap out(base.Width(), base.Height(), PixelFormat::pf24bit);
  const int shift = i * 3;
  const double t = double(i) / (kFrames - 1);
  for (int y = 0; y < base.Height(); ++y) {
    const std::uint8_t* a = base.ScanLine(y);
    const std::uint8_t* b = base.ScanLine((y + shift) % base.Height());
    std::uint8_t* o = out.ScanLine(y);
    for (int k = 0; k < base.Width() * 3; ++k) o[k] = std::uint8_t(a[k] * (1 - t) + b[k] * t);
  }
  return out;
}

void BM_ReduceToCube(benchmark::State& state) {
  Bitmap picture = SamplePicture();
  for (auto _ : state) {
    std::unique_ptr<Bitmap> r = ReducePicture(picture, pmNetscape, dkNearest, 8);
    benchmark::DoNotOptimize(r->Bits());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ReduceToCube)->Unit(benchmark::kMicrosecond);

void BM_AddFrame(benchmark::State& state) {
  Bitmap picture = SamplePicture();
  for (auto _ : state) {
    TGIFImage gif;
    gif.AddFrame(picture);
    benchmark::DoNotOptimize(gif.FrameList().ItemAt(0)->Pixels());
  }
}
BENCHMARK(BM_AddFrame)->Unit(benchmark::kMicrosecond);

void BM_LZWEncode(benchmark::State& state) {
  Bitmap base = SamplePicture();
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < kFrames; i += 6) {
    TGIFImage gif;
    gif.AddFrame(MorphFrame(base, i));
    const TGIFSubImage* f = gif.FrameList().ItemAt(0);
    frames.emplace_back(f->Pixels(), f->Pixels() + f->PixelCount());
  }
  std::size_t next = 0;
  MemoryStream out;
  for (auto _ : state) {
    out.Seek(0, SeekOrigin::Begin);
    TLZWEncoder encoder;
    encoder.Encode(out, 8, 256, frames[next].data(), false, kSide, kSide);
    next = (next + 1) % frames.size();
  }
  state.SetBytesProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_LZWEncode)->Unit(benchmark::kMicrosecond);

// The frames of a 30-frame photo morph reduced to the cube, as the command line's GIF holds
// them: two photographs that Debian's gdk-pixbuf-tests ships (a river, a street at night),
// cut to 340 x 340 by ImageMagick, morphed between a regular 15 x 15 mesh and one whose inner
// nodes are moved by up to 4 pixels (the meshes of scripts/bench). Empty when the photos or
// ImageMagick are missing.
std::vector<std::vector<std::uint8_t>> PhotoMorphFrames() {
  const std::string photos = "/usr/libexec/installed-tests/gdk-pixbuf/";
  const std::string convert = std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
  const std::string dir = "/tmp/qx-bench-photos-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  Picture pictures[2];
  const char* names[2] = {"bug725582-testrotate.jpg", "issue70.jpg"};
  bool ok = true;
  for (int k = 0; k < 2 && ok; ++k) {
    const std::string bmp = dir + "/" + std::to_string(k) + ".bmp";
    const std::string command = convert + " '" + photos + names[k] +
                                "' -auto-orient -resize '340x340^' -gravity center -extent 340x340"
                                " -type truecolor 'BMP3:" + bmp + "' 2>/dev/null";
    ok = std::system(command.c_str()) == 0;
    if (!ok) break;
    try {
      FileStream in(bmp, FileStream::Mode::Read);
      pictures[k].SetGraphic(std::make_unique<Bitmap>(ReadBmp(in)));
    } catch (const std::exception&) {
      ok = false;
    }
  }
  std::filesystem::remove_all(dir);
  std::vector<std::vector<std::uint8_t>> frames;
  if (!ok) return frames;
  TMalha MS, MD;
  IniciaMalha(MS, 15, kSide, kSide);
  MD = MS;
  for (int r = 1; r < 14; ++r)
    for (int c = 1; c < 14; ++c) {
      MD.Pontos[r][c].X += (r * 7 + c * 3) % 9 - 4;
      MD.Pontos[r][c].Y += (r * 5 + c * 11) % 9 - 4;
    }
  for (int i = 0; i < kFrames; ++i) {
    Picture frame;
    if (i == 0 || i == kFrames - 1) {
      frame = pictures[i == 0 ? 0 : 1];
    } else {
      MorphFrame(pictures[0], pictures[1], MS, MD, FrameWeight(i, kFrames), frame);
    }
    TGIFImage gif;
    gif.AddFrame(*frame.Graphic());
    const TGIFSubImage* f = gif.FrameList().ItemAt(0);
    frames.emplace_back(f->Pixels(), f->Pixels() + f->PixelCount());
  }
  return frames;
}

// The encoder on every frame of the photo morph in turn, with a table of the cube's 216
// colours (each pixel checked against it) and with a full one of 256 (nothing to check).
void BM_LZWEncodePhoto(benchmark::State& state) {
  static const std::vector<std::vector<std::uint8_t>> frames = PhotoMorphFrames();
  if (frames.empty()) {
    state.SkipWithError("the photographs of gdk-pixbuf-tests or ImageMagick are missing (scripts/deps)");
    return;
  }
  std::size_t next = 0, bytes = 0;
  MemoryStream out;
  for (auto _ : state) {
    out.Seek(0, SeekOrigin::Begin);
    TLZWEncoder encoder;
    encoder.Encode(out, 8, int(state.range(0)), frames[next].data(), false, kSide, kSide);
    bytes += std::size_t(out.Position());
    next = (next + 1) % frames.size();
  }
  state.SetBytesProcessed(state.iterations() * kSide * kSide);
  state.counters["code_bytes_per_pixel"] = double(bytes) / double(state.iterations()) / (kSide * kSide);
}
BENCHMARK(BM_LZWEncodePhoto)->Arg(216)->Arg(256)->Unit(benchmark::kMicrosecond);

// A morph's animation: kFrames reduced frames, the looping extension on frame 0 and a
// delay of 30 on every frame.
void BuildAnimation(TGIFImage& gif) {
  Bitmap base = SamplePicture();
  for (int i = 0; i < kFrames; ++i) {
    int index = gif.AddFrame(MorphFrame(base, i));
    TGIFSubImage* frame = gif.FrameList().ItemAt(index);
    if (i == 0) frame->ExtensionList().Append(std::make_unique<TGIFAppExtNSLoop>(frame));
    auto gce = std::make_unique<TGIFGraphicControlExtension>(frame);
    gce->SetDelayTime(30);
    frame->ExtensionList().Append(std::move(gce));
  }
}

// The copy the animation window's picture control (and the command-line AVI path) makes.
void BM_AssignAnimation(benchmark::State& state) {
  TGIFImage gif;
  BuildAnimation(gif);
  for (auto _ : state) {
    TGIFImage copy;
    copy.Assign(&gif);
    benchmark::DoNotOptimize(copy.FrameList().ItemAt(kFrames - 1)->Pixels());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_AssignAnimation)->Unit(benchmark::kMillisecond);

void BM_WriteAnimationFile(benchmark::State& state) {
  TGIFImage gif;
  BuildAnimation(gif);
  const std::string path = "/tmp/qx-bench-gif-" + std::to_string(getpid()) + ".gif";
  for (auto _ : state) gif.SaveToFile(path);
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_WriteAnimationFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
