#pragma once
// The videos (MP4/WebM) as the runner sees them: the program supplies them from a module
// loaded on demand (VideoModuleLoader), so that runs without them do not load FFmpeg's
// libraries. PNG frames come from the same module, through the picture registry's writer.
#include <functional>
#include <memory>
#include <string>

#include "platform/Bitmap.h"

namespace qx::cli {

// One video being written beside its name; without Close nothing takes the name.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  virtual void AddFrame(const Bitmap& frame) = 0;
  virtual void Close() = 0;
};

struct FullColourOutputs {
  // A video at path (codec by extension) of width x height at fps (0: a frame every `delay`
  // hundredths of a second).
  std::function<std::unique_ptr<VideoEncoder>(const std::string& path, int width, int height, double fps, int delay)>
      openVideo;
};

}  // namespace qx::cli
