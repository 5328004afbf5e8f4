#pragma once
// The morph's full-colour videos (MP4 and WebM), encoded as its true-colour frames come.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/FrameOutput.h"
#include "cli/FullColour.h"
#include "cli/Interruption.h"
#include "platform/Bitmap.h"

namespace qx::cli {

class VideoOutput : public FrameOutput {
 public:
  // Starts the videos whose paths are not empty (beside their final names) for frames of
  // width x height at fps (0: a frame every `delay` hundredths of a second), through open.
  // Raises on a file that cannot be made.
  // With holds (hundredths of a second for each frame index), a held frame is added
  // round(hold / d) more times, d the time a frame shows at that rate.
  VideoOutput(const FullColourOutputs& open, const std::string& mp4, const std::string& webm, int width, int height,
              double fps, int delay, bool cyclic, std::vector<int> holds = {});
  // Without Finish the videos' temporary files are removed and nothing takes their names.
  ~VideoOutput() override;

  void Add(const Bitmap& frame, int index) override;
  // With cyclic the videos run back from the second-to-last frame to the second, as the
  // cyclic animation does; then they are finished under their names.
  void Finish() override;

 private:
  std::vector<std::unique_ptr<ListedTemporary>> listed_;  // the videos' temporary files
  std::vector<std::unique_ptr<VideoEncoder>> videos_;
  bool cyclic_;
  int count_ = 0;
  // The times each frame is added: 1 + its hold's repeats.
  int Times(int index) const;
  std::vector<int> holds_;
  double fps_;
  int delay_;
  int width_, height_;
  // With cyclic: every frame's pixels (0x00BBGGRR values, rows from the top) in an
  // anonymous temporary file, read back for the run backwards; memory holds one frame.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> kept_{nullptr, &std::fclose};
};

}  // namespace qx::cli
