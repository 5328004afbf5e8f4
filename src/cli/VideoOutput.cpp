#include "cli/VideoOutput.h"

#include "platform/Exceptions.h"

namespace qx::cli {

VideoOutput::VideoOutput(const std::string& mp4, const std::string& webm, int width, int height, VideoRate rate,
                         bool cyclic)
    : cyclic_(cyclic) {
  for (const std::string* path : {&mp4, &webm}) {
    if (!path->empty()) videos_.push_back(std::make_unique<VideoWriter>(*path, width, height, rate));
  }
}

VideoOutput::~VideoOutput() = default;

void VideoOutput::Add(const Bitmap& frame, int index) {
  if (index != count_) throw Exception("frame " + std::to_string(index) + " out of order");
  ++count_;
  for (auto& video : videos_) video->AddFrame(frame);
  if (cyclic_) kept_.push_back(frame);
}

void VideoOutput::Finish() {
  for (int i = int(kept_.size()) - 2; i >= 1; --i) {
    for (auto& video : videos_) video->AddFrame(kept_[std::size_t(i)]);
  }
  kept_.clear();
  for (auto& video : videos_) video->Close();
}

}  // namespace qx::cli
