#pragma once
// Helpers of the video and adaptive-GIF tests: shell runs of the outside decoders (ffprobe,
// ffmpeg, Pillow, giflib), PSNR, and small true-colour pictures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../cli/CliTestSupport.h"
#include "platform/Bitmap.h"

namespace qx::videotest {

using cli::Outcome;
using cli::Python;
using cli::Quote;
using cli::ReadBytes;
using cli::Shell;
using cli::TempDir;
namespace fs = std::filesystem;

inline const std::string kSource = QX_SOURCE_DIR;

// ffprobe's view of the first video stream: "codec_name=h264\nwidth=..." lines.
inline std::string Probe(const std::string& path) {
  return Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
               "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames -of default=nw=1 " +
               Quote(path))
      .out;
}

// Every frame of a video decoded by ffmpeg to RGB bytes, frames one after the other.
inline std::string DecodeVideo(const std::string& path, const std::string& scratch) {
  Shell("ffmpeg -v error -y -i " + Quote(path) + " -f rawvideo -pix_fmt rgb24 " + Quote(scratch));
  return ReadBytes(scratch);
}

// The bitmap's pixels as R, G, B bytes, rows from the top.
inline std::string RgbBytes(const Bitmap& b) {
  std::string out;
  std::vector<TColor> row(static_cast<std::size_t>(b.Width()));
  for (int y = 0; y < b.Height(); ++y) {
    b.ReadRow(y, row.data());
    for (TColor c : row) {
      out.push_back(char(GetRValue(c)));
      out.push_back(char(GetGValue(c)));
      out.push_back(char(GetBValue(c)));
    }
  }
  return out;
}

// PSNR in dB of width x height RGB pixels of a against b (strides in bytes: a row of a may
// be wider, as a padded video frame is); 99 for identical pixels.
inline double Psnr(const std::string& a, int strideA, const std::string& b, int strideB, int width, int height) {
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 3 * width; ++x) {
      const double d = double(std::uint8_t(a[std::size_t(y * strideA + x)])) - double(std::uint8_t(b[std::size_t(y * strideB + x)]));
      sum += d * d;
    }
  const double mse = sum / (3.0 * width * height);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A smooth true-colour picture with fine detail, as a photograph has: gradients in all three
// channels, a soft disc and ripples, shifted by `phase`.
inline Bitmap Photo(int width, int height, int phase = 0) {
  Bitmap b(width, height, PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const double u = double(x + phase) / width, v = double(y) / height;
      const double disc = std::exp(-((u - 0.5) * (u - 0.5) + (v - 0.45) * (v - 0.45)) * 12);
      const double ripple = 18 * std::sin(u * 31 + v * 17) * std::cos(v * 23 - u * 7);
      const int r = int(std::lround(std::clamp(70 + 150 * disc + 30 * u + ripple, 0.0, 255.0)));
      const int g = int(std::lround(std::clamp(40 + 110 * disc + 90 * v - ripple / 2, 0.0, 255.0)));
      const int bl = int(std::lround(std::clamp(160 - 120 * disc + 60 * u * v + ripple / 3, 0.0, 255.0)));
      row[3 * x] = std::uint8_t(bl);
      row[3 * x + 1] = std::uint8_t(g);
      row[3 * x + 2] = std::uint8_t(r);
    }
  }
  return b;
}

// Pillow's first `count` frames of a GIF as RGB bytes, as a viewer shows them (written by
// probe.py into the folder gif + ".d").
inline std::vector<std::string> GifFrames(const std::string& gif, int count) {
  const std::string folder = gif + ".d";
  fs::create_directories(folder);
  Outcome o = Shell(Python() + " " + Quote(kSource + "/tests/video/probe.py") + " gif " + Quote(gif) + " " + Quote(folder));
  EXPECT_EQ(o.code, 0) << o.err;
  std::vector<std::string> frames;
  for (int k = 0; k < count; ++k) {
    std::string number = std::to_string(k);
    number.insert(0, 3 - std::min<std::size_t>(3, number.size()), '0');
    frames.push_back(ReadBytes(folder + "/frame_" + number + ".rgb"));
  }
  return frames;
}

}  // namespace qx::videotest
