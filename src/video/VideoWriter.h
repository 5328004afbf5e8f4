#pragma once
// Full-colour video files through FFmpeg's libraries: H.264 (yuv420p) in MP4, VP9 in WebM.
// Frames go in one at a time, in order, as true-colour bitmaps; the file appears under its
// name only once it is complete.
#include <memory>
#include <optional>
#include <string>

#include "platform/Bitmap.h"
#include "platform/FrameDelay.h"

namespace qx {

enum class VideoCodec { H264, VP9 };

// The codec that a file name's extension asks for: .mp4 gives H.264, .webm VP9 (any case);
// nothing for any other name.
std::optional<VideoCodec> VideoCodecFor(const std::string& path);

// Frames per second as a fraction.
struct VideoRate {
  int num = 10;
  int den = 3;
  friend bool operator==(const VideoRate&, const VideoRate&) = default;
};
// A video of frames that follow one another every `delay` hundredths of a second.
constexpr VideoRate RateOfFrameDelay(int delay) {
  const DelayRate rate = RateOfDelay(delay);
  return {rate.num, rate.den};
}
// The animation's own rate: one frame every kFrameDelay hundredths of a second (10 / 3).
inline constexpr VideoRate kAnimationRate = RateOfFrameDelay(kFrameDelay);
// The nearest fraction to fps (0 < fps <= 1000) with a denominator of at most 1001.
VideoRate RateFromFps(double fps);

class VideoWriter {
 public:
  // Starts a video of width x height pixels at rate in the temporary file beside path.
  // Raises Exception when the name has neither extension (naming the two), when the
  // encoder is missing from the libraries, and "Cannot create file <path>" when the file
  // cannot be made. Sizes that the encoder cannot take (H.264 in yuv420p needs even ones)
  // are padded by repeating the last column and row.
  VideoWriter(const std::string& path, int width, int height, VideoRate rate = kAnimationRate);
  // Without Close the temporary file is removed and path is left as it was.
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Encodes the next frame: a bitmap of the video's size, any pixel format.
  void AddFrame(const Bitmap& frame);
  // Finishes the file and renames it to path. A video without frames is an error.
  void Close();

  int FrameCount() const;
  // The encoded size (the given one, padded when the codec needs it).
  int CodedWidth() const;
  int CodedHeight() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qx
