/*
 * Copies an animation through Assign into a new object the caller owns, and saves one through a
 * file stream closed explicitly before returning.
 */
#include "results/AnimationFiles.h"

#include "gif/GIFImage.h"
#include "platform/Stream.h"

namespace qx {

std::unique_ptr<TGIFImage> copyAnimation(const TGIFImage& animation) {
  auto copy = std::make_unique<TGIFImage>();
  copy->Assign(&animation);
  return copy;
}

void saveAnimationGif(const TGIFImage& animation, const std::string& path, int workers) {
  FileStream file(path, FileStream::Mode::Create);
  animation.SaveToStream(file, workers);
  file.Close();
}

}  // namespace qx
