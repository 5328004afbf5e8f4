#pragma once
// The morph's outputs made from its true-colour frames rather than from the animation's
// reduced ones: the MP4 and WebM videos, streamed as the frames come, and the adaptive
// colours of the GIF.
#include <memory>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "platform/Bitmap.h"
#include "video/VideoWriter.h"

namespace qx {
class TGIFImage;
}

namespace qx::cli {

class FullColourOutput {
 public:
  // Starts the videos that the options ask for (beside their final names), for frames of
  // width x height. Raises on a file that cannot be made.
  FullColourOutput(const CliOptions& options, int width, int height);
  // Without Finish the videos' temporary files are removed.
  ~FullColourOutput();

  // Whether the options ask for anything made from the true-colour frames.
  static bool Wanted(const CliOptions& options);

  // The next frame of the morph, in order.
  void Frame(const Bitmap& frame);

  // After the last frame: with --cyclic the videos run back through the frames from the
  // second-to-last to the second; then they are finished under their names. With adaptive
  // colours, every frame of gif (the animation to be written as GIF, already made cyclic
  // when asked) takes its own palette from its true-colour frame.
  void Finish(TGIFImage* gif);

 private:
  const CliOptions& options_;
  std::vector<std::unique_ptr<VideoWriter>> videos_;
  std::vector<Bitmap> kept_;                     // true-colour frames for the cyclic run back
  std::vector<std::unique_ptr<Bitmap>> reduced_;  // adaptive GIF frames, one per morph frame
};

}  // namespace qx::cli
