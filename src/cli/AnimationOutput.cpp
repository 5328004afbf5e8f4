#include "cli/AnimationOutput.h"

#include "gif/GIFImage.h"
#include "platform/Stream.h"
#include "results/AviExport.h"
#include "results/CyclicAnimation.h"

namespace qx::cli {

std::unique_ptr<TGIFImage> CopyAnimation(const TGIFImage& animation) {
  auto copy = std::make_unique<TGIFImage>();
  copy->Assign(&animation);
  return copy;
}

void MakeCyclic(TGIFImage& animation) { appendCyclicFrames(animation); }

void SaveGif(const TGIFImage& animation, const std::string& path, int workers) {
  FileStream file(path, FileStream::Mode::Create);
  animation.SaveToStream(file, workers);
  file.Close();
}

void SaveAvi(TGIFImage& animation, const std::string& path) { exportAvi(animation, path); }

}  // namespace qx::cli
