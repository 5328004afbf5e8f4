#pragma once
// The animation window's animation as a picture to show and as a file.
#include <memory>
#include <string>

namespace qx {

class TGIFImage;

// The deep copy a picture control shows: every frame with its extensions, and the drawing
// options.
std::unique_ptr<TGIFImage> copyAnimation(const TGIFImage& animation);

// "Salvar como Gif Animado...": creates the file at path (replacing one there) and writes the
// whole animation into it, the frames encoded by `workers` threads at once (the same bytes
// as one). Raises "Cannot create file <path>" when the file cannot be created, the
// container's and the stream's errors otherwise; the animation is not changed.
void saveAnimationGif(const TGIFImage& animation, const std::string& path, int workers = 1);

}  // namespace qx
