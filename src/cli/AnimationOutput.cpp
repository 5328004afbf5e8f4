#include "cli/AnimationOutput.h"

#include "gif/GIFImage.h"
#include "results/AnimationFiles.h"
#include "results/AviExport.h"
#include "results/CyclicAnimation.h"

namespace qx::cli {

std::unique_ptr<TGIFImage> CopyAnimation(const TGIFImage& animation) { return copyAnimation(animation); }

void MakeCyclic(TGIFImage& animation) { appendCyclicFrames(animation); }

void SaveGif(const TGIFImage& animation, const std::string& path, int workers) {
  saveAnimationGif(animation, path, workers);
}

void SaveAvi(TGIFImage& animation, const std::string& path) { exportAvi(animation, path); }

}  // namespace qx::cli
