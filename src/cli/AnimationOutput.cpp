#include "cli/AnimationOutput.h"

#include "gif/GIFImage.h"
#include "results/AviExport.h"
#include "results/CyclicAnimation.h"

namespace qx::cli {

void MakeCyclic(TGIFImage& animation) { appendCyclicFrames(animation); }

void SaveGif(const TGIFImage& animation, const std::string& path) { animation.SaveToFile(path); }

void SaveAvi(TGIFImage& animation, const std::string& path) { exportAvi(animation, path); }

}  // namespace qx::cli
