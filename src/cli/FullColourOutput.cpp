/*
 * Feeds each true-colour frame to the open videos as it comes and, for an adaptive GIF, keeps a
 * reduced copy until the finished animation can be recoloured. Frame is called for the frames in
 * order, then Finish once. The options are held by reference and must outlive this object.
 */
#include "cli/FullColourOutput.h"

#include "gif/GIFImage.h"
#include "gif/GIFQuantizer.h"
#include "gif/GIFSubImage.h"
#include "platform/Exceptions.h"

namespace qx::cli {

FullColourOutput::FullColourOutput(const CliOptions& o, int width, int height) : options_(o) {
  const VideoRate rate = o.fps > 0 ? RateFromFps(o.fps) : kAnimationRate;
  for (const std::string* path : {&o.mp4, &o.webm}) {
    if (!path->empty()) videos_.push_back(std::make_unique<VideoWriter>(*path, width, height, rate));
  }
}

FullColourOutput::~FullColourOutput() = default;

bool FullColourOutput::Wanted(const CliOptions& o) {
  return !o.mp4.empty() || !o.webm.empty() || (o.adaptiveGif && !o.gif.empty());
}

void FullColourOutput::Frame(const Bitmap& frame) {
  for (auto& video : videos_) video->AddFrame(frame);
  // The run back needs frames that have already been encoded, so they stay in memory until Finish.
  if (!videos_.empty() && options_.cyclic) kept_.push_back(frame);
  if (options_.adaptiveGif && !options_.gif.empty()) reduced_.push_back(ReduceAdaptive(frame));
}

void FullColourOutput::Finish(TGIFImage* gif) {
  // Back from the second-to-last frame to the second, as the cyclic animation runs.
  for (int i = int(kept_.size()) - 2; i >= 1; --i) {
    // With 5 frames kept, i runs 3, 2, 1; with two or fewer nothing is added.
    for (auto& video : videos_) video->AddFrame(kept_[std::size_t(i)]);
  }
  kept_.clear();
  for (auto& video : videos_) video->Close();

  if (!gif || reduced_.empty()) return;
  const int made = int(reduced_.size());
  TGIFImageList& frames = gif->Images();
  for (int j = 0; j < frames.Count(); ++j) {
    // Frame j of a cyclic animation past the made ones repeats made frame 2 x made - 2 - j.
    const int i = j < made ? j : 2 * made - 2 - j;
    // With 5 made frames, j = 5 maps to 3 and j = 7 to 1; j = 9 would give -1 and raises.
    if (i < 0 || i >= made) throw Exception("the animation has more frames than the morph made");
    RecolorFrame(*frames[j], *reduced_[std::size_t(i)]);
  }
}

}  // namespace qx::cli
