/*
 * Passes each incoming frame to the open encoders, repeated as its hold asks. For a cyclic
 * animation it also spools the pixels to a temporary file, from which Finish replays the inner
 * frames backwards before closing the encoders. Frames must come in index order from 0, since the
 * count picks the hold and the index gives the place in the spool.
 */
#include "cli/VideoOutput.h"

#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/FrameDelay.h"
#include "project/Project.h"

namespace qx::cli {

VideoOutput::VideoOutput(const FullColourOutputs& open, const std::string& mp4, const std::string& webm, int width,
                         int height, double fps, int delay, bool cyclic, std::vector<int> holds)
    : cyclic_(cyclic), holds_(std::move(holds)), fps_(fps), delay_(delay), width_(width), height_(height) {
  for (const std::string* path : {&mp4, &webm}) {
    if (path->empty()) continue;
    if (!open.openVideo) throw Exception("videos are not available in this program");
    // The module writes beside the final name as the atomic writes do.
    listed_.push_back(std::make_unique<ListedTemporary>(TemporaryName(*path)));
    videos_.push_back(open.openVideo(*path, width, height, fps, delay));
  }
  // Without a video nothing is spooled; later steps test kept_, not cyclic_.
  if (cyclic_ && !videos_.empty()) {
    kept_.reset(std::tmpfile());
    if (!kept_) throw Exception("Cannot create a temporary file for the videos' frames");
  }
}

// Members are destroyed in reverse order of declaration, so the encoders go before the listed
// temporaries.
VideoOutput::~VideoOutput() = default;

int VideoOutput::Times(int index) const {
  if (index < 0 || index >= int(holds_.size())) return 1;
  // A frame shows for the delay at the animation's own rate.
  const Extended shown = fps_ > 0 ? Extended(kDelayUnitsPerSecond) / Extended(fps_) : Extended(delay_);
  // At 25 fps a frame shows for 4 hundredths, so a hold of 20 gives 5 repeats and 6 in all.
  return 1 + HoldRepeats(holds_[std::size_t(index)], shown);
}

void VideoOutput::Add(const Bitmap& frame, int index) {
  if (index != count_) throw Exception("frame " + std::to_string(index) + " out of order");
  for (int times = Times(count_); times > 0; --times)
    for (auto& video : videos_) video->AddFrame(frame);
  ++count_;
  if (!kept_) return;
  std::vector<TColor> row(static_cast<std::size_t>(width_));
  for (int y = 0; y < height_; ++y) {
    frame.ReadRow(y, row.data());
    // Each frame is spooled once, whatever its hold, so frame i starts at i times the frame size.
    if (std::fwrite(row.data(), sizeof(TColor), row.size(), kept_.get()) != row.size())
      throw Exception("Cannot keep the videos' frames in a temporary file (write error)");
  }
}

void VideoOutput::Finish() {
  if (kept_) {
    Bitmap frame(width_, height_, PixelFormat::pf24bit);
    std::vector<TColor> row(static_cast<std::size_t>(width_));
    const long frameBytes = long(sizeof(TColor)) * width_ * height_;
    // The end frames are not repeated: 5 frames replay 3, 2, 1, and 2 or fewer replay none.
    for (int i = count_ - 2; i >= 1; --i) {
      // Besides finding the frame, the seek is what C requires between writing a stream and
      // reading it.
      if (std::fseek(kept_.get(), frameBytes * i, SEEK_SET) != 0)
        throw Exception("Cannot read the videos' frames back from their temporary file");
      for (int y = 0; y < height_; ++y) {
        if (std::fread(row.data(), sizeof(TColor), row.size(), kept_.get()) != row.size())
          throw Exception("Cannot read the videos' frames back from their temporary file");
        frame.WriteRow(y, row.data());
      }
      for (int times = Times(i); times > 0; --times)
        for (auto& video : videos_) video->AddFrame(frame);
    }
    // Closing the spool also deletes it, before the encoders finish.
    kept_.reset();
  }
  for (auto& video : videos_) video->Close();
}

}  // namespace qx::cli
